/*
 * Unit tests for the rotation and monitor helpers in core: the radio button and rotation code
 * chosen for a display orientation, the byte layout of the rotation block, matching friendly names
 * against the driver description, cutting names to their areas, picking the built-in panel's
 * display path, and which device notices and power events lead to a sync. Each test walks a table
 * of rows, and SCOPED_TRACE labels every row so that a failure names the case that broke.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/monitor.h"
#include "core/rotation.h"

namespace {

// The code is reached through the index, so each row checks the whole chain. For example,
// orientation 1 gives index 3, and index 3 gives code 4.
TEST(Rotation, DisplayOrientationSelectsButtonAndCode) {
  struct Row {
    std::uint32_t orientation;
    int index;
    std::int32_t code;
  };
  // A display turned by 90 degrees selects "270 degree" and the other way round.
  const Row rows[] = {{0, 0, 1}, {1, 3, 4}, {2, 2, 3}, {3, 1, 2}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.orientation);
    const int index = core::RadioIndexForOrientation(row.orientation, 2);
    EXPECT_EQ(index, row.index);
    EXPECT_EQ(core::RotationCodeForIndex(index), row.code);
  }
}

// An orientation outside 0 to 3 returns the current selection unchanged, even when that is
// kNoRadio. Any index that is not a button, whether negative, past the last button or far out of
// range, gives code 0.
TEST(Rotation, UnknownOrientationKeepsSelectionAndNoButtonSendsNothing) {
  for (std::uint32_t orientation : {4u, 5u, 0xFFFFFFFFu}) {
    EXPECT_EQ(core::RadioIndexForOrientation(orientation, 2), 2);
    EXPECT_EQ(core::RadioIndexForOrientation(orientation, core::kNoRadio), core::kNoRadio);
  }
  for (int index : {core::kNoRadio, 4, -2, 1000}) EXPECT_EQ(core::RotationCodeForIndex(index), 0);
}

// The block is 304 bytes. Bytes 16 to 19 hold the property id (0x15 is 21), 20 to 23 hold 2, and
// 24 to 27 hold the value 4. Every byte after that is zero.
TEST(Rotation, BlockCarriesSetIdFlagsAndValueThenZeros) {
  const core::RotationBlock block = core::BuildRotationBlock(21, 4);
  static_assert(sizeof block.bytes == 304, "wire size");
  const unsigned char head[28] = {0x1D, 0xFC, 0xCA, 0xF1, 0xD6, 0xD7, 0x0F, 0x40, 0xA7, 0xFD,
                                  0x96, 0x71, 0x5E, 0x0B, 0xD9, 0x59, 0x15, 0,    0,    0,
                                  0x02, 0,    0,    0,    0x04, 0,    0,    0};
  EXPECT_EQ(std::memcmp(block.bytes, head, sizeof head), 0);
  // ASSERT ends the loop at the first nonzero byte, so one fault does not flood the output with a
  // failure for each later byte.
  for (std::size_t i = sizeof head; i < sizeof block.bytes; ++i)
    ASSERT_EQ(block.bytes[i], 0) << "byte " << i;

  // Little-endian whatever the value.
  const core::RotationBlock wide = core::BuildRotationBlock(0x01020304, -1);
  // 0x01020304 is stored low byte first, so byte 16 is 0x04 and byte 19 is 0x01. The value -1
  // fills bytes 24 to 27 with 0xFF.
  EXPECT_EQ(wide.bytes[16], 0x04);
  EXPECT_EQ(wide.bytes[19], 0x01);
  EXPECT_EQ(wide.bytes[24], 0xFF);
  EXPECT_EQ(wide.bytes[27], 0xFF);
}

TEST(Rotation, FriendlyNameMatchesDescriptionInFirst24Characters) {
  struct Row {
    const char* name;
    const char* description;
    bool match;
  };
  const Row rows[] = {
      {"Veltra QV7 USB2.0 Camera", "Veltra QV7 USB2.0 Camera", true},
      {"Veltra QV7 USB2.0 Camera (front)", "Veltra QV7 USB2.0 Camera #2", true},
      {"Veltra QV7 USB2.0 Camera", "Veltra QV7 USB2.0 CameraX", true},
      {"Veltra QV7 USB2.0 Camer", "Veltra QV7 USB2.0 Camera", false},
      {"Veltra Cam 2", "Veltra Cam", false},
      {"Veltra Cam", "Veltra Cam", true},
      {"veltra cam", "Veltra Cam", false},
      {"VELTRA QV7 USB2.0 CAMERA", "Veltra QV7 USB2.0 Camera", false},
      {"", "", false},
      {"Veltra Cam", "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " / " + row.description);
    EXPECT_EQ(core::NameMatchesDescription(row.name, row.description), row.match);
  }
}

// A wide name is cut to 119 characters and an ANSI name to 79, however long the source is.
TEST(Rotation, NamesOfAnyLengthAreCutToTheirAreas) {
  const std::wstring longName(500, L'N');
  wchar_t wide[core::kFriendlyNameWideArea];
  core::CopyFriendlyName(longName.c_str(), longName.size(), wide);
  EXPECT_EQ(std::wstring(wide), std::wstring(119, L'N'));

  // The count of 10 covers the text after the embedded null, but the copy still stops at that
  // null.
  core::CopyFriendlyName(L"Cam\0hidden", 10, wide);
  EXPECT_EQ(std::wstring(wide), L"Cam");
  core::CopyFriendlyName(nullptr, 0, wide);
  EXPECT_EQ(std::wstring(wide), L"");

  const std::string longAnsi(300, 'A');
  char ansi[core::kFriendlyNameAnsiArea];
  core::CutAnsiName(longAnsi.c_str(), ansi);
  EXPECT_EQ(std::string(ansi), std::string(79, 'A'));
  core::CutAnsiName("Cam", ansi);
  EXPECT_EQ(std::string(ansi), "Cam");
}

// The first active path with an internal, LVDS or embedded connection wins, and its index is
// returned. When no such path exists, the answer is kPrimaryDisplay. An inactive panel does not
// count.
TEST(Rotation, TheBuiltInPanelIsReadWhereThereIsOne) {
  constexpr std::uint32_t kInternal = 0x80000000u, kLvds = 6, kEmbeddedDp = 11, kEmbeddedUdi = 13,
                          kHdmi = 5, kExternalDp = 10, kOther = 0xFFFFFFFFu;
  struct Row {
    const char* label;
    std::vector<core::DisplayPath> paths;
    int chosen;
  };
  const Row rows[] = {
      {"one external display", {{true, kExternalDp}}, core::kPrimaryDisplay},
      {"external primary, internal panel second", {{true, kHdmi}, {true, kInternal}}, 1},
      {"embedded DisplayPort panel", {{true, kOther}, {true, kEmbeddedDp}}, 1},
      {"embedded UDI panel", {{true, kEmbeddedUdi}}, 0},
      {"LVDS panel of an older notebook", {{true, kHdmi}, {true, kLvds}}, 1},
      {"panel inactive (lid closed)", {{true, kHdmi}, {false, kInternal}}, core::kPrimaryDisplay},
      {"two internal: the first", {{true, kHdmi}, {true, kLvds}, {true, kInternal}}, 1},
      {"query failed: no paths", {}, core::kPrimaryDisplay},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(core::ChooseDisplayPath(row.paths.data(), row.paths.size()), row.chosen);
  }
}

// Each record holds its size at offset 0, its type at 4 and its interface class at 12. A 28-byte
// record is refused even though the class fits in it, while 32 bytes is enough.
TEST(Rotation, OnlyAWholeCameraInterfaceArrivalOrAWakeSyncs) {
  struct Row {
    const char* label;
    std::uintptr_t event;
    std::uint32_t size, type;
    int cls;  // index into the camera classes, -1 for another class
    bool arrival;
  };
  const Row rows[] = {
      {"video interface arrives", 0x8000, 80, 5, 0, true},
      {"capture interface arrives", 0x8000, 32, 5, 1, true},
      {"removal", 0x8004, 80, 5, 0, false},
      {"another class", 0x8000, 80, 5, -1, false},
      {"a volume, not an interface", 0x8000, 80, 2, 0, false},
      {"header only", 0x8000, 12, 5, 0, false},
      {"cut before the name", 0x8000, 28, 5, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Exactly as long as it says, so a read past it is caught.
    std::vector<unsigned char> record(row.size, 0);
    std::memcpy(&record[0], &row.size, 4);
    std::memcpy(&record[4], &row.type, 4);
    if (row.size >= 28 && row.cls >= 0)
      std::memcpy(&record[12], core::kCameraInterfaceClasses[row.cls], 16);
    EXPECT_EQ(core::IsCameraArrival(row.event, record.data()), row.arrival);
  }
  // A null record is never treated as an arrival.
  EXPECT_FALSE(core::IsCameraArrival(0x8000, nullptr));

  // Every wake sends the automatic resume; the user's resume and the suspend
  // notice would sync twice or too early.
  EXPECT_TRUE(core::IsWake(0x12));
  for (std::uintptr_t other : {0x4, 0x7, 0xA}) EXPECT_FALSE(core::IsWake(other));
}

}  // namespace
