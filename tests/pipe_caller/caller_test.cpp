#include "tests/pipe_caller/caller.h"

#include <gtest/gtest.h>

namespace pipecall {
namespace {

TEST(ControlFilter, SplitsGreetingReadRequestsAndText) {
  ControlFilter f;
  ControlFilter::Out out;
  f.feed("\xff", out);
  EXPECT_EQ(out.greetings, 1);
  f.feed("Connected at 19200 baud\r\n\xff", out);
  f.feed("\x01Name? \xff\x02", out);
  EXPECT_EQ(out.text, "Connected at 19200 baud\r\nName? ");
  EXPECT_EQ(out.read_requests, 1);
  EXPECT_EQ(out.others, 1);
  EXPECT_EQ(out.greetings, 1);

  ControlFilter g;  // a stream that does not open with the greeting
  ControlFilter::Out o2;
  g.feed("hi", o2);
  EXPECT_EQ(o2.greetings, 0);
  EXPECT_EQ(o2.text, "hi");
}

}  // namespace
}  // namespace pipecall
