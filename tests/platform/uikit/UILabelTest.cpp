/*
 * Checks that UILabel wraps text too wide for its width into rows: every glyph is still drawn, the
 * rows stack vertically, and sizeThatFits reports a height that holds them all. Each case compares
 * against the same text rendered in a 4000-wide box, where it fits on one row, so the ink totals
 * should match within 1%.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/uikit/UILabel.hpp"
#include "tests/support/TextPictures.hpp"

namespace uikit {
namespace {

using ovra::test::inkBounds;
using ovra::test::inkIn;
using ovra::test::renderedText;

constexpr UILabel::Style kText{15, false, UIColor::black(), false};
constexpr UILabel::Style kCentredBold{17, true, UIColor::black(), true};

// The ink of `text` on one row, in a label wide enough for it.
long inkOnOneRow(const std::string& text, const UILabel::Style& style) {
  // 4000 x 60 is wide enough for every case's text on a single row, which makes its ink the
  // reference for the whole text.
  return inkIn(*renderedText(text, style, {4000, 60})->cgImage());
}

struct WrapCase {
  const char* name;
  std::string text;
  double width;
  UILabel::Style style;
};

const WrapCase kWrapCases[] = {
    {"a sentence breaks at spaces", "Turn your head as asked while looking at the camera.", 200, kText},
    {"a word wider than the label breaks at its edge", "Supercalifragilisticexpialidocious", 70, kText},
    {"a long word among short ones", "Use L898902C3740812320415 as the key", 90, kText},
    {"centred rows", "Hold the top of your phone against the passport", 150, kCentredBold},
};

TEST(UILabelWrapping, TextWiderThanTheLabelIsDrawnWholeInRowsBelowEachOther) {
  for (const auto& c : kWrapCases) {
    SCOPED_TRACE(c.name);
    const auto image = renderedText(c.text, c.style, {c.width, 300});
    const long whole = inkOnOneRow(c.text, c.style);
    const long drawn = inkIn(*image->cgImage());
    EXPECT_NEAR(double(drawn), double(whole), 0.01 * double(whole))
        << "every glyph drawn, none cut at the edge";
    const double oneRow = inkBounds(*renderedText(c.text, c.style, {4000, 60})->cgImage()).size.height;
    // Ink taller than 1.5 times one row's height means there is at least a second row below the
    // first.
    EXPECT_GT(inkBounds(*image->cgImage()).size.height, 1.5 * oneRow) << "the rows stand below each other";
  }
}

TEST(UILabelWrapping, SizeThatFitsHoldsEveryRow) {
  for (const auto& c : kWrapCases) {
    SCOPED_TRACE(c.name);
    const auto label = std::make_shared<UILabel>(c.text, c.style);
    const auto oneRow = label->sizeThatFits({4000, 0});
    // A height of 0 leaves the height open. The fitted width must stay within the label's width,
    // and because every case wraps, the height must allow at least two rows.
    const auto fitted = label->sizeThatFits({c.width, 0});
    EXPECT_LE(fitted.width, c.width);
    EXPECT_GE(fitted.height, 2 * oneRow.height) << "one row's height per row";
    const auto image = renderedText(c.text, c.style, {c.width, fitted.height});
    const long whole = inkOnOneRow(c.text, c.style);
    EXPECT_NEAR(double(inkIn(*image->cgImage())), double(whole), 0.01 * double(whole)) << "no row left out";
  }
  const auto empty = std::make_shared<UILabel>("", kText);
  // Empty text needs no height. Each line feed starts a new row, so two short paragraphs are
  // exactly twice the height of one.
  EXPECT_EQ(empty->sizeThatFits({100, 0}).height, 0);
  const auto shortText = std::make_shared<UILabel>("Back", kText);
  const auto twoParagraphs = std::make_shared<UILabel>("Back\nBack", kText);
  EXPECT_EQ(twoParagraphs->sizeThatFits({4000, 0}).height, 2 * shortText->sizeThatFits({4000, 0}).height)
      << "a line feed starts a row";
}

}  // namespace
}  // namespace uikit
