// SPDX-License-Identifier: GPL-3.0-or-later
// The compact name table of a watched folder, against a plain map.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

#include "platform/NameTable.h"

namespace pv {
namespace {

// Drives the table and a std::map through the same random inserts, overwrites and erasures,
// comparing results and size at each step. Lookups, a full listing and erasure down to empty
// follow; a second test covers unusual names. The fixed seed makes a failure repeatable.
TEST(NameTable, BehavesLikeAMapThroughGrowthErasureAndCompaction) {
  NameTable table;
  std::map<std::string, std::uint32_t> model;
  std::mt19937 rng(7);
  auto name = [&](unsigned i) {
    // Multiples of 3 get the long prefix, so lengths mix: 7 gives "f7", 9 gives "a much longer
    // file name number 9".
    return (i % 3 ? "f" : "a much longer file name number ") + std::to_string(i);
  };
  for (int step = 0; step < 20000; ++step) {
    const unsigned i = rng() % 3000;
    const std::string n = name(i);
    switch (rng() % 3) {
      case 0: {
        auto [value, added] = table.Insert(n, i);
        EXPECT_EQ(added, model.emplace(n, i).second);
        // For a name already present, both sides must keep the old value, which is i + 1 after a
        // Set.
        EXPECT_EQ(*value, model[n]);
        break;
      }
      case 1:
        table.Set(n, i + 1);
        model[n] = i + 1;
        break;
      case 2:
        EXPECT_EQ(table.Erase(n), model.erase(n) == 1);
        break;
    }
    ASSERT_EQ(table.Size(), model.size());
  }
  for (unsigned i = 0; i < 3000; ++i) {
    const std::uint32_t* v = table.Find(name(i));
    auto it = model.find(name(i));
    ASSERT_EQ(v != nullptr, it != model.end()) << name(i);
    if (v) {
      EXPECT_EQ(*v, it->second);
    }
  }
  std::map<std::string, std::uint32_t> listed;
  table.ForEach([&](std::string_view n, std::uint32_t v) { listed.emplace(std::string(n), v); });
  EXPECT_EQ(listed, model);
  // Erases from the table only, so the loop over the model stays valid.
  for (auto& [n, v] : model) table.Erase(n);
  EXPECT_TRUE(table.Empty());
  EXPECT_EQ(table.Bytes(), 0u);
}

TEST(NameTable, NamesAreBytes) {
  NameTable table;
  table.Insert("\xff\xfe", 1);
  table.Insert("a b", 2);
  table.Insert("", 3);
  EXPECT_EQ(*table.Find("\xff\xfe"), 1u);
  EXPECT_EQ(*table.Find("a b"), 2u);
  EXPECT_EQ(*table.Find(""), 3u);
  // Lookup is case-sensitive, although "a b" is present.
  EXPECT_EQ(table.Find("A B"), nullptr);
}

}  // namespace
}  // namespace pv
