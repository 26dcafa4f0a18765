// brivan-cli verify: an evidence package checked as its receiver checks it;
// brivan-cli keygen: the key pair that signs packages.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace brivan::cli {

// brivan-cli verify [--key PUB.pem] [--tsa-cert CERT.pem] PACKAGE
// A verdict line per file on stdout, then the package's. Exit 0 intact; 1
// altered (the lines say what); 2 not a package, or bad arguments.
int VerifyCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// brivan-cli keygen DIR
// A new Ed25519 pair in DIR, the private key readable by the user only.
// Exit 0 made; 1 not made (a key there already, a folder that cannot be
// written); 2 bad arguments.
int KeygenCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace brivan::cli
