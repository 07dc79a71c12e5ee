// The box cut-off search: the empty box and the thin layer give c/2a exactly, a filled box
// lies between the empty box and the fully filled one, and exhausted layer searches leave the
// layer result.
#include <cmath>

#include <gtest/gtest.h>

#include "linephys/mcpl/mcpl.h"

namespace {

using linephys::BoxCutoff;

TEST(BoxCutoff, EmptyBoxAndThinLayerGiveHalfAWavelengthAcross) {
  struct Case {
    float a, h2, d, h1, er;
  };
  const Case cases[] = {
      {2.0f, 0.5f, 0.1f, 0.5f, 1.0f}, {2.0f, 0.5f, 0.0001f, 0.5f, 9.8f}, {0.5f, 0.2f, 0.1f, 0.2f, 1.01f}};
  for (const Case &c : cases) {
    float fc = -1.0f;
    BoxCutoff(c.a, c.h2, c.d, c.h1, c.er, fc);
    EXPECT_EQ(fc, 14.989625f / c.a) << c.a << " " << c.er;
  }
}

TEST(BoxCutoff, TinyBoxLeavesTheResult) {
  float fc = 3.5f;
  BoxCutoff(0.0001f, 1.0f, 0.1f, 1.0f, 4.0f, fc);
  EXPECT_EQ(fc, 3.5f);
  BoxCutoff(std::nan(""), 1.0f, 0.1f, 1.0f, 4.0f, fc);
  EXPECT_EQ(fc, 3.5f);
}

TEST(BoxCutoff, PartlyFilledBoxLiesBetweenEmptyAndFilled) {
  // A 1 cm box, 2 cm high, with a 0.0635 cm substrate of er 9.8 in the middle: the dielectric
  // lowers the half-wave cut-off of the empty box (14.99 GHz), but not below the box filled
  // throughout (14.99/sqrt(9.8) = 4.79 GHz).
  float fc = 0.0f;
  BoxCutoff(1.0f, 0.97f, 0.0635f, 0.97f, 9.8f, fc);
  EXPECT_LT(fc, 14.989625f);
  EXPECT_GT(fc, 14.989625f / std::sqrt(9.8f));
}

TEST(BoxCutoff, NanPermittivityEndsAtTheEmptyBox) {
  float fc = 0.0f;
  BoxCutoff(1.0f, 0.5f, 0.1f, 0.5f, std::nan(""), fc);
  EXPECT_EQ(fc, 14.989625f);
}

} // namespace

namespace {

TEST(BoxCutoff, EverySearchEndsWhateverTheBox) {
  const float nan = std::nan("");
  const float values[] = {0.001f, 0.05f, 1.0f, 37.0f, 1e6f, nan, -1.0f};
  int runs = 0;
  for (float a : {0.01f, 1.0f, 100.0f})
    for (float h : values)
      for (float d : values)
        for (float er : {1.5f, 9.8f, 120.0f, nan}) {
          float fc = 0.0f;
          BoxCutoff(a, h, d, h, er, fc);
          ++runs;
        }
  EXPECT_EQ(runs, 3 * 7 * 7 * 4);
}

} // namespace
