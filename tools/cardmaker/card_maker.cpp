// Placeholder until the maker lands.
#include "card_maker.h"

#include <ostream>

namespace brivan::cardmaker {

int MakeCardCommand(const std::vector<std::string>&, std::ostream&, std::ostream& err) {
  err << "make-card: not built yet\n";
  return 1;
}

}  // namespace brivan::cardmaker
