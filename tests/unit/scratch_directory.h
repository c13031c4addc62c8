// A fresh directory for each test, with small helpers to put and read back
// the bytes of a file in it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "../read_all.h"

class ScratchDirectory : public testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/sign-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
  }

  void TearDown() override { std::filesystem::remove_all(directory); }

  std::string path(const char* name) const { return directory + "/" + name; }

  void putFile(const char* name, const std::string& bytes, int flags = O_TRUNC) const {
    const int fd = open(path(name).c_str(), O_WRONLY | O_CREAT | flags, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
  }

  std::string fileBytes(const char* name) const {
    const int fd = open(path(name).c_str(), O_RDONLY);
    std::string bytes = readAll(fd);
    close(fd);
    return bytes;
  }

  std::string directory;
};
