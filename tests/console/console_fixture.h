// Shared set-up of the console tests: a fresh recording UART for every test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/host/host_platform.h"

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::host::reset(); }

  // What reached the line: the low byte of every THR write, in order.
  static std::string line() { return platform::host::uart_line(); }
};
