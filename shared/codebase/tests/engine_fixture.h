// engine_fixture.h - a fresh engine handle and an empty scratch folder per test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "codebase/CodeBase.h"

class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() / ("okv-cb-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
    e_ = code4initVB();
    ASSERT_NE(e_, nullptr);
  }
  void TearDown() override {
    code4initUndo(e_);
    std::filesystem::remove_all(dir_);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
  CODE4 e_ = nullptr;
};
