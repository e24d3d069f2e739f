#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/OvraUI/LivenessScreens.hpp"
#include "platform/OvraUI/PassportScreens.hpp"
#include "platform/uikit/UIGraphics.hpp"
#include "platform/uikit/UIHostingController.hpp"
#include "platform/uikit/UIImage.hpp"
#include "platform/uikit/UIScreen.hpp"

namespace OvraUI {
namespace {

using coregraphics::CGPixel;

constexpr int kWidth = 390;
constexpr int kHeight = 844;

// The layout a hosted screen is drawn with: a title, its lines below, its buttons stacked at the
// bottom, each button a tinted bar with a margin of 16 points.
struct ExpectedLayout {
  int lines;
  int buttons;
};

bool isTint(const CGPixel& pixel) {
  return pixel.red < 10 && pixel.green > 110 && pixel.green < 135 && pixel.blue > 245 && pixel.alpha == 255;
}
bool isWhite(const CGPixel& pixel) {
  return pixel.red == 255 && pixel.green == 255 && pixel.blue == 255 && pixel.alpha == 255;
}
bool isInk(const CGPixel& pixel) { return pixel.alpha == 255 && pixel.red < 160 && pixel.blue < 160; }

std::shared_ptr<uikit::UIImage> picture(const std::shared_ptr<uikit::UIView>& view) {
  uikit::UIGraphicsBeginImageContext({kWidth, kHeight});
  view->drawHierarchy({{0, 0}, {kWidth, kHeight}}, true);
  auto image = uikit::UIGraphicsGetImageFromCurrentImageContext();
  uikit::UIGraphicsEndImageContext();
  return image;
}

// Whether some pixel of the band of rows [top, bottom) between x 16 and 374 is ink.
bool hasInk(const coregraphics::CGImage& image, int top, int bottom) {
  for (int y = top; y < bottom; ++y) {
    for (int x = 16; x < kWidth - 16; ++x) {
      if (isInk(image.pixelAt(x, y))) return true;
    }
  }
  return false;
}

// The tinted runs down the column x = 20: one per button, with their first row and height.
std::vector<std::pair<int, int>> tintRuns(const coregraphics::CGImage& image) {
  std::vector<std::pair<int, int>> runs;
  for (int y = 0; y < kHeight; ++y) {
    if (!isTint(image.pixelAt(20, y))) continue;
    if (runs.empty() || runs.back().first + runs.back().second != y) runs.push_back({y, 0});
    ++runs.back().second;
  }
  return runs;
}

void expectLayout(const coregraphics::CGImage& image, const ExpectedLayout& layout) {
  EXPECT_TRUE(isWhite(image.pixelAt(4, 4))) << "white background";
  EXPECT_TRUE(hasInk(image, 60, 100)) << "the title";
  const int linesTop = 112;
  for (int line = 0; line < layout.lines; ++line) {
    EXPECT_TRUE(hasInk(image, linesTop + 24 * line, linesTop + 24 * (line + 1))) << "line " << line;
  }
  EXPECT_FALSE(hasInk(image, linesTop + 24 * layout.lines, linesTop + 24 * (layout.lines + 1)))
      << "nothing below the last line";
  std::vector<std::pair<int, int>> expectedRuns;
  for (int button = 0; button < layout.buttons; ++button) {
    expectedRuns.push_back({kHeight - 16 - (layout.buttons - button) * 60 + 12, 48});
  }
  EXPECT_EQ(tintRuns(image), expectedRuns) << "one 48-point bar per button, stacked at the bottom";
}

class ScreenPicturesTest : public ::testing::Test {
 protected:
  ScreenPicturesTest() { uikit::UIScreen::main()->setBounds({{0, 0}, {kWidth, kHeight}}); }

  template <class Screen>
  std::shared_ptr<uikit::UIView> hosted(Screen screen) {
    return std::make_shared<uikit::UIHostingController<Screen>>(std::move(screen))->view();
  }
};

TEST_F(ScreenPicturesTest, ScreensDrawTheirTitleLinesAndOneButtonPerAction) {
  const struct {
    const char* name;
    std::shared_ptr<uikit::UIView> view;
    ExpectedLayout layout;
  } cases[] = {
      {"SelectDocumentView", hosted(SelectDocumentView(nullptr)), {1, 4}},
      {"PassportCheckChipView", hosted(PassportCheckChipView(nullptr, nullptr, nullptr)), {1, 3}},
      {"LivenessVerificationFailedView", hosted(LivenessVerificationFailedView(2, nullptr, nullptr)), {1, 2}},
  };
  for (const auto& screen : cases) {
    SCOPED_TRACE(screen.name);
    const auto image = picture(screen.view);
    ASSERT_NE(image, nullptr);
    expectLayout(*image->cgImage(), screen.layout);
  }
}

TEST_F(ScreenPicturesTest, AStateChangeThroughAStoredCopyShowsInThePictureOfTheHostedOne) {
  const PassportReadingChipView stored(nullptr, nullptr);
  const auto view = hosted(stored);
  expectLayout(*picture(view)->cgImage(), {1, 3});

  stored.displayAlert(true);
  expectLayout(*picture(view)->cgImage(), {2, 3});

  const LivenessView camera(nullptr, nullptr);
  const auto overlay = hosted(camera);
  const auto before = picture(overlay);
  camera.onChallengeChanged("TurnLeft", true);
  const auto after = picture(overlay);
  EXPECT_NE(before->cgImage()->bytes(), after->cgImage()->bytes()) << "the challenge line changed";
  expectLayout(*after->cgImage(), {3, 1});
}

}  // namespace
}  // namespace OvraUI
