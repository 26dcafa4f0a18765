// The drive watch: only removable media count as a drive added or media
// inserted; other mounts are listed but never replace the user's source.
// A fake /sys tree and mount table stand for the machine, and real tmpfs and
// loop mounts check the real tables.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <array>
#include <map>
#include <sys/mount.h>
#include <unistd.h>

#include "catalogue/drive_watch.h"

namespace fs = std::filesystem;
using brivan::catalogue::DriveWatch;
using brivan::platform::SystemRoots;

namespace {

// A machine's /sys and mount table in a temporary folder; mount points are
// real folders so that the volumes are ready.
class FakeMachine {
 public:
  FakeMachine() : root_(fs::path(dir_.path().toStdString())) {
    fs::create_directories(root_ / "sys" / "block");
    fs::create_directories(root_ / "sys" / "dev" / "block");
    Write(root_ / "mountinfo", "");
  }
  SystemRoots Roots() const { return {(root_ / "sys").string(), (root_ / "mountinfo").string()}; }
  std::string Point(const std::string& name) const { return (root_ / "mnt" / name).string() + "/"; }
  QString Points() const { return QString::fromStdString((root_ / "mnt").string() + "/"); }

  // A whole disk under /sys/devices/<bus path>/block/<name> with one partition.
  void AddDisk(const std::string& name, const std::string& busPath, bool removable, long sizeSectors,
               const std::string& diskDevice, const std::string& partitionDevice, const std::string& cardType = "") {
    const fs::path disk = root_ / "sys" / "devices" / busPath / "block" / name;
    fs::create_directories(disk / (name + "1"));
    Write(disk / "removable", removable ? "1\n" : "0\n");
    Write(disk / (name + "1") / "partition", "1\n");
    if (!cardType.empty()) {
      // The card's own folder sits above its block folder, as the kernel has it.
      Write(disk.parent_path().parent_path() / "type", cardType + "\n");
      fs::create_directory_symlink(fs::path("..") / "..", disk / "device");
    }
    SetSize(name, busPath, sizeSectors);
    const fs::path up = fs::path("..") / "..";
    fs::create_directory_symlink(fs::path("..") / "devices" / busPath / "block" / name, root_ / "sys" / "block" / name);
    fs::create_directory_symlink(up / "devices" / busPath / "block" / name, root_ / "sys" / "dev" / "block" / diskDevice);
    fs::create_directory_symlink(up / "devices" / busPath / "block" / name / (name + "1"),
                                 root_ / "sys" / "dev" / "block" / partitionDevice);
    buses_[name] = {busPath, diskDevice, partitionDevice};
  }
  void SetSize(const std::string& name, const std::string& busPath, long sizeSectors) {
    Write(root_ / "sys" / "devices" / busPath / "block" / name / "size", std::to_string(sizeSectors) + "\n");
  }
  void SetSize(const std::string& name, long sizeSectors) { SetSize(name, buses_.at(name)[0], sizeSectors); }
  void RemoveDisk(const std::string& name) {
    const auto& b = buses_.at(name);
    fs::remove(root_ / "sys" / "block" / name);
    fs::remove(root_ / "sys" / "dev" / "block" / b[1]);
    fs::remove(root_ / "sys" / "dev" / "block" / b[2]);
    fs::remove_all(root_ / "sys" / "devices" / b[0] / "block" / name);
    buses_.erase(name);
  }
  void Mount(const std::string& device, const std::string& fsType, const std::string& name) {
    fs::create_directories(root_ / "mnt" / name);
    mounts_[name] = {device, fsType};
    WriteMounts();
  }
  void Unmount(const std::string& name) {
    mounts_.erase(name);
    WriteMounts();
  }

 private:
  static void Write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  void WriteMounts() {
    std::string text;
    int id = 30;
    for (const auto& [name, m] : mounts_)
      text += std::to_string(id++) + " 1 " + m.first + " / " + (root_ / "mnt" / name).string() +
              " rw,relatime shared:1 - " + m.second + " /dev/x rw\n";
    Write(root_ / "mountinfo", text);
  }
  QTemporaryDir dir_;
  fs::path root_;
  std::map<std::string, std::array<std::string, 3>> buses_;                // name → bus path, disk, partition
  std::map<std::string, std::pair<std::string, std::string>> mounts_;      // point → device, type
};

const char* kUsbPort1 = "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0";
const char* kUsbPort2 = "pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/host7/target7:0:0/7:0:0:0";
const char* kUsbPort3 = "pci0000:00/0000:00:14.0/usb3/3-1/3-1:1.0/host8/target8:0:0/8:0:0:0";
const char* kSata = "pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0";
const char* kSdSlot = "pci0000:00/0000:00:1c.0/0000:02:00.0/rtsx_pci_sdmmc.0/mmc_host/mmc0/mmc0:aaaa";
const char* kEmmc = "platform/soc/fe340000.mmc/mmc_host/mmc1/mmc1:0001";

// Every notification the watcher gave, in order, as "event root".
struct Heard {
  explicit Heard(DriveWatch& w) {
    QObject::connect(&w, &DriveWatch::driveAdded, [this](const QString& r) { events << "drive added " + r; });
    QObject::connect(&w, &DriveWatch::mediaInserted, [this](const QString& r) { events << "media inserted " + r; });
    QObject::connect(&w, &DriveWatch::driveRemoved, [this](const QString& r) { events << "drive removed " + r; });
    QObject::connect(&w, &DriveWatch::mediaRemoved, [this](const QString& r) { events << "media removed " + r; });
  }
  std::string Take() {
    const std::string e = events.join(" | ").toStdString();
    events.clear();
    return e;
  }
  QStringList events;
};

std::string Texts(const QStringList& list) { return list.join(" | ").toStdString(); }

// The watcher's notifiers want an application object, as in the program.
class DriveWatchTest : public ::testing::Test {
 protected:
  int argc_ = 1;
  char name_[16] = "test_catalogue";
  char* argv_[2] = {name_, nullptr};
  QCoreApplication app_{argc_, argv_};
};

}  // namespace

TEST_F(DriveWatchTest, OnlyRemovableMediaCountAsAddedOrInserted) {
  FakeMachine m;
  m.AddDisk("sda", kSata, false, 1000000, "8:0", "8:1");
  m.Mount("8:1", "ext4", "home");
  m.AddDisk("sdc", kUsbPort2, true, 0, "8:32", "8:33");  // a card reader, empty
  m.AddDisk("mmcblk1", kEmmc, false, 1000000, "179:0", "179:1", "MMC");
  m.Mount("179:1", "ext4", "emmc");
  DriveWatch w(m.Roots(), nullptr);
  Heard heard(w);
  const QString P = m.Points();
  EXPECT_EQ(Texts(w.Drives()), Texts({P + "emmc/", P + "home/"}));

  m.AddDisk("sdb", kUsbPort1, true, 60000000, "8:16", "8:17");  // a USB stick
  m.Mount("8:17", "vfat", "STICK");
  m.SetSize("sdc", 62333952);  // a card into the reader
  m.Mount("8:33", "exfat", "CARD");
  m.AddDisk("sdd", kUsbPort3, false, 900000000, "8:48", "8:49");  // a USB disk that calls itself fixed
  m.Mount("8:49", "ext4", "USBDISK");
  m.AddDisk("mmcblk0", kSdSlot, false, 31000000, "179:8", "179:9", "SD");  // a card in the laptop's slot
  m.Mount("179:9", "vfat", "SD");
  m.Mount("0:52", "nfs4", "share");  // a network share: no block device
  m.AddDisk("loop0", "virtual", false, 2048, "7:0", "7:1");
  m.Mount("7:0", "ext2", "image");
  m.Mount("179:1", "ext4", "emmc2");  // the machine's own eMMC once more
  m.Mount("8:1", "ext4", "home2");    // the fixed disk once more
  w.Refresh();
  EXPECT_EQ(heard.Take(), Texts({"media inserted " + P + "CARD/", "media inserted " + P + "SD/",
                                       "drive added " + P + "STICK/", "drive added " + P + "USBDISK/"}));
  // The other mounts are listed all the same, for a user who picks one.
  for (const char* name : {"share/", "image/", "emmc2/", "home2/"}) EXPECT_TRUE(w.Drives().contains(P + name)) << name;

  // Going away: a reader that stays keeps its drive; the card's volume goes.
  m.Unmount("STICK");
  m.RemoveDisk("sdb");
  m.Unmount("CARD");
  m.SetSize("sdc", 0);
  m.Unmount("SD");
  m.RemoveDisk("mmcblk0");
  m.Unmount("share");
  w.Refresh();
  EXPECT_EQ(heard.Take(), Texts({"media removed " + P + "CARD/", "media removed " + P + "SD/",
                                       "drive removed " + P + "STICK/", "drive removed " + P + "share/"}));

  // The next card into the same reader is media again, the stick a drive again.
  m.SetSize("sdc", 62333952);
  m.Mount("8:33", "exfat", "CARD");
  m.AddDisk("sdb", kUsbPort1, true, 60000000, "8:16", "8:17");
  m.Mount("8:17", "vfat", "STICK");
  w.Refresh();
  EXPECT_EQ(heard.Take(), Texts({"media inserted " + P + "CARD/", "drive added " + P + "STICK/"}));
}

TEST_F(DriveWatchTest, AReaderSeenEmptyTakesACardAsMediaOtherwiseAsANewDrive) {
  struct Case {
    bool readerNotedEmptyFirst;  // the kernel told of the reader before its card came
    std::string heard;
  } cases[] = {{true, "media inserted "}, {false, "drive added "}};
  for (const Case& c : cases) {
    FakeMachine m;
    DriveWatch w(m.Roots(), nullptr);
    Heard heard(w);
    m.AddDisk("sdc", kUsbPort2, true, 0, "8:32", "8:33");
    if (c.readerNotedEmptyFirst) w.NoteDisks();
    m.SetSize("sdc", 62333952);
    m.Mount("8:33", "vfat", "CARD");
    w.Refresh();
    EXPECT_EQ(heard.Take(), c.heard + m.Point("CARD"));
  }
}

TEST(DriveWatch, DeviceNumbersCannotLeadOutOfTheDeviceTree) {
  FakeMachine m;
  m.AddDisk("sdb", kUsbPort1, true, 60000000, "8:16", "8:17");
  EXPECT_EQ(brivan::platform::RemovableDiskOf("8:17", m.Roots()).name, "sdb");
  for (const char* bad : {"", "8", "8:", ":17", "../8:17", "8:17/..", "8:17 ", "x:y"})
    EXPECT_EQ(brivan::platform::RemovableDiskOf(bad, m.Roots()).name, "") << bad;
}

// Real mounts on this machine: a memory file system where cards are mounted and
// a loop device are listed as drives but never taken as a drive added.
TEST_F(DriveWatchTest, RealTmpfsAndLoopMountsAreNotTakenAsADrive) {
  QTemporaryDir dir;
  const std::string tmpfsPoint = "/mnt/brivan-watch-" + std::to_string(::getpid());
  const std::string loopPoint = dir.path().toStdString() + "/loop";
  const std::string image = dir.path().toStdString() + "/card.img";
  fs::create_directories(loopPoint);
  std::error_code ec;
  fs::create_directories(tmpfsPoint, ec);
  if (ec || ::mount("tmpfs", tmpfsPoint.c_str(), "tmpfs", 0, "size=64k") != 0) {
    fs::remove(tmpfsPoint, ec);
    GTEST_SKIP() << "cannot mount here (" << std::strerror(errno) << "); real mounts need root";
  }
  DriveWatch w;
  Heard heard(w);
  {
    std::ofstream(image, std::ios::binary).seekp((1 << 20) - 1) << '\0';
  }
  const bool loop = std::system(("mkfs.ext2 -q -F '" + image + "' >/dev/null 2>&1 && mount -o loop '" + image + "' '" +
                                 loopPoint + "' 2>/dev/null")
                                    .c_str()) == 0;
  // The notifier runs the watcher once the kernel marks the mount table; both
  // mounts are in its list when it has seen them.
  const QString tmpfsRoot = QString::fromStdString(tmpfsPoint + "/");
  const QString loopRoot = QString::fromStdString(loopPoint + "/");
  QElapsedTimer t;
  t.start();
  while ((!w.Drives().contains(tmpfsRoot) || (loop && !w.Drives().contains(loopRoot))) && t.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  const bool seen = w.Drives().contains(tmpfsRoot) && (!loop || w.Drives().contains(loopRoot));
  const std::string events = heard.Take();
  if (loop) ::umount2(loopPoint.c_str(), MNT_DETACH);
  ::umount2(tmpfsPoint.c_str(), MNT_DETACH);
  fs::remove(tmpfsPoint, ec);
  EXPECT_TRUE(seen) << "the mount-table notifier never ran";
  EXPECT_EQ(events, "");
  if (!loop) GTEST_SKIP() << "no loop device here; the tmpfs case ran";
}
