// The volume a clip lies on, as the record of custody states it: found in a
// mount table and a device tree of the test's own (a card in a USB reader, an
// SD card in the machine's slot, a folder of a volume mounted elsewhere), its
// label and UUID from udev's links or the volume's own first bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/block_device.h"

namespace brivan::platform {
namespace {

namespace fs = std::filesystem;

void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

std::map<std::string, std::string> Facts(const FileVolume& v) {
  std::map<std::string, std::string> m;
  for (const DeviceFact& f : v.hardware) m[f.name] = f.value;
  return m;
}

class VolumeTree : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("brivan_block_device_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    roots_.sys = (root_ / "sys").string();
    roots_.mountInfo = (root_ / "mountinfo").string();
    roots_.devDisk = (root_ / "dev/disk").string();
    roots_.dev = (root_ / "dev").string();
    // A card in a USB reader: sdb with one partition, under the USB device
    // that carries the reader's own make and serial.
    const fs::path usb = root_ / "sys/devices/pci0000:00/0000:00:14.0/usb1/1-2";
    Write(usb / "idVendor", "058f\n");
    Write(usb / "idProduct", "6366\n");
    Write(usb / "manufacturer", "Generic\n");
    Write(usb / "product", "Mass Storage Device\n");
    Write(usb / "serial", "058F63666485\n");
    const fs::path scsi = usb / "1-2:1.0/host0/target0:0:0/0:0:0:0";
    Write(scsi / "vendor", "Generic \n");
    Write(scsi / "model", "SD/MMC/MS PRO   \n");
    const fs::path sdb = scsi / "block/sdb";
    Write(sdb / "removable", "1\n");
    Write(sdb / "sdb1/partition", "1\n");
    fs::create_symlink(scsi, sdb / "device");
    fs::create_directories(root_ / "sys/dev/block");
    fs::create_symlink(sdb / "sdb1", root_ / "sys/dev/block/8:17");
    // An SD card in the machine's own slot.
    const fs::path card = root_ / "sys/devices/pci0000:00/0000:00:1d.0/mmc_host/mmc0/mmc0:aaaa";
    for (const auto& [name, value] : std::map<std::string, std::string>{{"type", "SD"},
                                                                          {"name", "SC32G"},
                                                                          {"manfid", "0x000003"},
                                                                          {"oemid", "0x5344"},
                                                                          {"serial", "0x1a2b3c4d"},
                                                                          {"date", "05/2023"},
                                                                          {"cid", "035344534333324780..."}})
      Write(card / name, value + "\n");
    const fs::path mmc = card / "block/mmcblk0";
    Write(mmc / "mmcblk0p1/partition", "1\n");
    fs::create_symlink(card, mmc / "device");
    fs::create_symlink(mmc / "mmcblk0p1", root_ / "sys/dev/block/179:1");
    // udev's links for the reader's card only; the slot's card has none.
    fs::create_directories(root_ / "dev/disk/by-label");
    fs::create_directories(root_ / "dev/disk/by-uuid");
    fs::create_symlink("../../sdb1", root_ / "dev/disk/by-label/MY\\x20CARD");
    fs::create_symlink("../../sdb1", root_ / "dev/disk/by-uuid/1234-ABCD");
    fs::create_symlink("../../sda1", root_ / "dev/disk/by-uuid/9999-0000");
    Write(roots_.mountInfo,
          "22 1 254:0 / / rw - ext4 /dev/vda rw\n"
          "40 22 8:17 / /media/me/MY\\040CARD rw,nosuid - vfat /dev/sdb1 rw\n"
          "41 22 179:1 /DCIM /srv/cam rw - exfat /dev/mmcblk0p1 rw\n"
          "42 22 0:50 / /media/me/MY\\040CARD/Normal rw - tmpfs tmpfs rw\n");
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
  DeviceRoots roots_;
};

TEST_F(VolumeTree, AClipOnACardInAUsbReader) {
  const FileVolume v = VolumeOfPath("/media/me/MY CARD/Event/FILE240531_123400.AVI", "8:17", roots_);
  ASSERT_TRUE(v.found);
  EXPECT_EQ(v.mountPoint, "/media/me/MY CARD");
  EXPECT_EQ(v.pathOnVolume, "/Event/FILE240531_123400.AVI");
  EXPECT_EQ(v.fsType, "vfat");
  EXPECT_EQ(v.source, "/dev/sdb1");
  EXPECT_EQ(v.deviceName, "sdb1");
  EXPECT_EQ(v.label, "MY CARD");  // udev's \x20 read back
  EXPECT_EQ(v.uuid, "1234-ABCD");
  const auto facts = Facts(v);
  EXPECT_EQ(facts.at("Device vendor"), "Generic");  // the inquiry's padding gone
  EXPECT_EQ(facts.at("Device model"), "SD/MMC/MS PRO");
  EXPECT_EQ(facts.at("USB serial"), "058F63666485");
  EXPECT_EQ(facts.at("USB vendor ID"), "058f");
  EXPECT_EQ(facts.count("Card serial"), 0u);
}

TEST_F(VolumeTree, AFolderOfACardInTheMachinesSlotMountedElsewhere) {
  const FileVolume v = VolumeOfPath("/srv/cam/Normal/FILE240531_123400.AVI", "179:1", roots_);
  ASSERT_TRUE(v.found);
  // The mount shows the card's DCIM folder: the path on the card says so.
  EXPECT_EQ(v.pathOnVolume, "/DCIM/Normal/FILE240531_123400.AVI");
  EXPECT_EQ(v.deviceName, "mmcblk0p1");
  // No udev link, and no device node to read in the test's tree.
  EXPECT_EQ(v.label, "");
  EXPECT_EQ(v.uuid, "");
  const auto facts = Facts(v);
  EXPECT_EQ(facts.at("Card name"), "SC32G");
  EXPECT_EQ(facts.at("Card serial"), "0x1a2b3c4d");
  EXPECT_EQ(facts.at("Card maker ID"), "0x000003");
  EXPECT_EQ(facts.at("Card date"), "05/2023");
  EXPECT_EQ(facts.count("USB serial"), 0u);
}

TEST_F(VolumeTree, TheMountInSightHoldsThePath) {
  struct Case {
    const char* path;
    const char* device;
    const char* mountPoint;
    const char* onVolume;
  } cases[] = {
      // A tmpfs mounted over the card's folder hides the card's own.
      {"/media/me/MY CARD/Normal/x.AVI", "0:50", "/media/me/MY CARD/Normal", "/x.AVI"},
      // A name that only starts like the mount point is not under it.
      {"/media/me/MY CARDS/x.AVI", "254:0", "/", "/media/me/MY CARDS/x.AVI"},
      // A device the table does not list: the deepest mount that holds the path.
      {"/media/me/MY CARD/Event/x.AVI", "9:9", "/media/me/MY CARD", "/Event/x.AVI"},
  };
  for (const Case& c : cases) {
    const FileVolume v = VolumeOfPath(c.path, c.device, roots_);
    ASSERT_TRUE(v.found) << c.path;
    EXPECT_EQ(v.mountPoint, c.mountPoint) << c.path;
    EXPECT_EQ(v.pathOnVolume, c.onVolume) << c.path;
  }
  EXPECT_TRUE(VolumeOfPath("/media/me/MY CARD/Normal/x.AVI", "0:50", roots_).hardware.empty());
  roots_.mountInfo = (root_ / "none").string();
  EXPECT_FALSE(VolumeOfPath("/media/me/MY CARD/x.AVI", "8:17", roots_).found);
}

// The first bytes of volumes as their formatting tools write them.
TEST(VolumeIds, FromTheVolumesOwnHeader) {
  auto fat = [](size_t at, const char* label, const char* type) {
    std::vector<uint8_t> b(4096, 0);
    b[510] = 0x55;
    b[511] = 0xAA;
    b[at + 2] = 0x29;
    const uint8_t serial[4] = {0xCD, 0xAB, 0x34, 0x12};
    std::copy(serial, serial + 4, b.begin() + long(at) + 3);
    std::copy(label, label + 11, b.begin() + long(at) + 7);
    std::copy(type, type + 8, b.begin() + long(at) + 18);
    return b;
  };
  std::vector<uint8_t> exfat(4096, 0);
  std::copy_n("EXFAT   ", 8, exfat.begin() + 3);
  const uint8_t exSerial[4] = {0x78, 0x56, 0x34, 0x12};
  std::copy(exSerial, exSerial + 4, exfat.begin() + 100);
  std::vector<uint8_t> ext(4096, 0);
  ext[1024 + 0x38] = 0x53;
  ext[1024 + 0x39] = 0xEF;
  for (int i = 0; i < 16; ++i) ext[1024 + 0x68 + size_t(i)] = static_cast<uint8_t>(0x10 * (i % 16) + i);
  std::copy_n("CARD", 4, ext.begin() + 1024 + 0x78);
  struct Case {
    const char* what;
    std::vector<uint8_t> head;
    bool known;
    const char* label;
    const char* uuid;
  } cases[] = {
      {"FAT32", fat(64, "DASHCAM    ", "FAT32   "), true, "DASHCAM", "1234-ABCD"},
      {"FAT16", fat(36, "CAM 2      ", "FAT16   "), true, "CAM 2", "1234-ABCD"},
      {"FAT32 without a label", fat(64, "NO NAME    ", "FAT32   "), true, "", "1234-ABCD"},
      {"exFAT", exfat, true, "", "1234-5678"},
      {"ext4", ext, true, "CARD", "00112233-4455-6677-8899-aabbccddeeff"},
      {"nothing known", std::vector<uint8_t>(4096, 0), false, "", ""},
      {"too short", std::vector<uint8_t>(100, 0x55), false, "", ""},
  };
  for (const Case& c : cases) {
    std::string label = "x", uuid = "x";
    EXPECT_EQ(VolumeIdsFromHeader(c.head, &label, &uuid), c.known) << c.what;
    EXPECT_EQ(label, c.label) << c.what;
    EXPECT_EQ(uuid, c.uuid) << c.what;
  }
}

}  // namespace
}  // namespace brivan::platform
