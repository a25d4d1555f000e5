// engine_fixture.h - a fresh engine handle and an empty scratch folder per test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "codebase/CodeBase.h"
#include "temp_folder.h"

class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    e_ = code4initVB();
    ASSERT_NE(e_, nullptr);
  }
  void TearDown() override {
    code4initUndo(e_);
  }
  std::string path(const std::string& name) const { return scratch_.file(name); }

  okv::test::TempFolder scratch_{"okv-cb"};
  const std::filesystem::path& dir_ = scratch_.path();
  CODE4 e_ = nullptr;
};
