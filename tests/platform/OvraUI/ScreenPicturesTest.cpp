/*
 * Draws hosted OvraUI screens into a 390 by 844 bitmap and checks the picture pixel by pixel. It
 * checks where the title, the lines and the tinted button bars fall, that each text is drawn whole
 * inside the margins, and that a state change made through a stored copy shows in the hosted view.
 * It also checks that field names and typed texts appear at their boxes. `picture` renders a view
 * hierarchy, and small predicates sort pixels into tint, white and ink. The helpers scan a band of
 * rows, or the column x = 20, for runs of such pixels. To find a text, a pattern is rendered on
 * its own with `renderedText` and searched for with `findText`. The fixture gives the main screen
 * the picture's bounds, so layouts match the bitmap.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/OvraUI/LivenessScreens.hpp"
#include "platform/OvraUI/PassportScreens.hpp"
#include "platform/uikit/UIGraphics.hpp"
#include "platform/uikit/UIHostingController.hpp"
#include "platform/uikit/UIImage.hpp"
#include "platform/uikit/UIScreen.hpp"
#include "tests/support/TextPictures.hpp"

namespace OvraUI {
namespace {

using coregraphics::CGPixel;
using ovra::test::findText;
using ovra::test::inkBounds;
using ovra::test::inkIn;
using ovra::test::renderedText;

// The picture size in points. The fixture also gives it to the main screen, and the fixed rows
// that expectLayout checks assume this height.
constexpr int kWidth = 390;
constexpr int kHeight = 844;
constexpr int kMargin = 16;

// The layout a hosted screen is drawn with: a title, its lines below, its buttons stacked at the
// bottom, each button a tinted bar with a margin of 16 points. For texts that fit on one row.
struct ExpectedLayout {
  // Rows of text under the title. Row n is expected in the 24-point band that starts at 112 + 24n.
  int lines;
  // Number of tinted bars that must sit at the bottom of column x = 20, in 60-point slots.
  int buttons;
};

// Matches a range, not one exact colour: any opaque pixel with almost no red, a mid green and a
// near-full blue counts as the buttons' tint.
bool isTint(const CGPixel& pixel) {
  return pixel.red < 10 && pixel.green > 110 && pixel.green < 135 && pixel.blue > 245 && pixel.alpha == 255;
}
bool isWhite(const CGPixel& pixel) {
  return pixel.red == 255 && pixel.green == 255 && pixel.blue == 255 && pixel.alpha == 255;
}
// Green is not checked. Tint pixels fail this test because their blue is above 245, and white
// fails on red and blue, so neither the bars nor the background count as text.
bool isInk(const CGPixel& pixel) { return pixel.alpha == 255 && pixel.red < 160 && pixel.blue < 160; }

// Renders the whole hierarchy into a fresh context the size of the screen. The image is taken
// before the context is ended, and every Begin is paired with an End.
std::shared_ptr<uikit::UIImage> picture(const std::shared_ptr<uikit::UIView>& view) {
  uikit::UIGraphicsBeginImageContext({kWidth, kHeight});
  view->drawHierarchy({{0, 0}, {kWidth, kHeight}}, true);
  auto image = uikit::UIGraphicsGetImageFromCurrentImageContext();
  uikit::UIGraphicsEndImageContext();
  return image;
}

// Whether some pixel of the band of rows [top, bottom) between x 16 and 374 is ink.
bool hasInk(const coregraphics::CGImage& image, int top, int bottom) {
  // Stops at the first ink pixel, so a band with text returns early.
  for (int y = top; y < bottom; ++y) {
    for (int x = 16; x < kWidth - 16; ++x) {
      if (isInk(image.pixelAt(x, y))) return true;
    }
  }
  return false;
}

// The runs of pixels that `belongs` takes down the column x = 20, with their first row and height.
std::vector<std::pair<int, int>> runsDownTheColumn(const coregraphics::CGImage& image,
                                                   const std::function<bool(const CGPixel&)>& belongs) {
  std::vector<std::pair<int, int>> runs;
  for (int y = 0; y < kHeight; ++y) {
    if (!belongs(image.pixelAt(20, y))) continue;
    // A new run starts when there is none yet or the last run does not end at row y. For example,
    // matching rows 660 to 707 give the single run {660, 48}.
    if (runs.empty() || runs.back().first + runs.back().second != y) runs.push_back({y, 0});
    ++runs.back().second;
  }
  return runs;
}

// The tinted runs: one per button.
std::vector<std::pair<int, int>> tintRuns(const coregraphics::CGImage& image) {
  return runsDownTheColumn(image, isTint);
}

// Checks fixed rows: the title in rows 60 to 100, then one ink band per line, then one empty band,
// then the bars.
void expectLayout(const coregraphics::CGImage& image, const ExpectedLayout& layout) {
  EXPECT_TRUE(isWhite(image.pixelAt(4, 4))) << "white background";
  EXPECT_TRUE(hasInk(image, 60, 100)) << "the title";
  const int linesTop = 112;
  for (int line = 0; line < layout.lines; ++line) {
    EXPECT_TRUE(hasInk(image, linesTop + 24 * line, linesTop + 24 * (line + 1))) << "line " << line;
  }
  // The empty band right after the last expected line catches a screen that draws more lines than
  // expected.
  EXPECT_FALSE(hasInk(image, linesTop + 24 * layout.lines, linesTop + 24 * (layout.lines + 1)))
      << "nothing below the last line";
  std::vector<std::pair<int, int>> expectedRuns;
  for (int button = 0; button < layout.buttons; ++button) {
    // Each button takes a 60-point slot, and the last slot ends 16 points above the bottom. The
    // bar sits 12 points into its slot and is 48 tall. For 3 buttons, 844 - 16 - 180 + 12 gives
    // 660, then 720 and 780; the last bar ends at 828.
    expectedRuns.push_back({kHeight - 16 - (layout.buttons - button) * 60 + 12, 48});
  }
  // Exact equality also fails on any extra tinted run anywhere down the column.
  EXPECT_EQ(tintRuns(image), expectedRuns) << "one 48-point bar per button, stacked at the bottom";
}

class ScreenPicturesTest : public ::testing::Test {
 protected:
  // Runs before each test, so every hosted view is laid out for the picture's size.
  ScreenPicturesTest() { uikit::UIScreen::main()->setBounds({{0, 0}, {kWidth, kHeight}}); }

  // Takes the screen by value and moves it into a new hosting controller. Only the controller's
  // view is returned to the caller.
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
      {"PassportReadingChipView", hosted(PassportReadingChipView(nullptr, nullptr)), {1, 3}},
      {"LivenessVerificationFailedView", hosted(LivenessVerificationFailedView(2, nullptr, nullptr)), {1, 2}},
  };
  for (const auto& screen : cases) {
    SCOPED_TRACE(screen.name);
    const auto image = picture(screen.view);
    // Stops this case before an empty picture would be dereferenced.
    ASSERT_NE(image, nullptr);
    expectLayout(*image->cgImage(), screen.layout);
  }
}

// The hosting controller gets a copy of `stored`, yet calling displayAlert on the const original
// adds a second line to the picture. The state lives outside the value and is shared by its
// copies.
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
  // Compares the whole pixel buffers: the new challenge text must change the picture while keeping
  // one line and one button.
  EXPECT_NE(before->cgImage()->bytes(), after->cgImage()->bytes()) << "the challenge line changed";
  expectLayout(*after->cgImage(), {1, 1});
}

// The texts a hosted screen draws on its own white: its title, its lines and the names of its fields
// (not the buttons' titles, nor what the fields show).
std::vector<std::shared_ptr<uikit::UILabel>> textsOf(const uikit::UIView& screen) {
  std::vector<std::shared_ptr<uikit::UILabel>> texts;
  for (const auto& view : screen.subviews()) {
    auto label = std::dynamic_pointer_cast<uikit::UILabel>(view);
    if (label && !std::dynamic_pointer_cast<uikit::UIButton>(view)) texts.push_back(std::move(label));
  }
  return texts;
}

// Returns the first text whose string is exactly `text`, or nullptr when none matches.
std::shared_ptr<uikit::UILabel> textShowing(const uikit::UIView& screen, const std::string& text) {
  for (const auto& label : textsOf(screen)) {
    if (label->text() == text) return label;
  }
  return nullptr;
}

// Where `text`, drawn as `like` draws its own (style and size), appears in the picture at the left
// margin.
std::optional<int> rowOf(const coregraphics::CGImage& image, const std::string& text,
                         const uikit::UILabel& like) {
  // Renders `text` alone, in the label's style at the label's size. It then hands that pattern to
  // findText with the left margin as the column to search, and returns findText's optional result
  // unchanged.
  return findText(image, *renderedText(text, like.style(), like.bounds().size)->cgImage(), kMargin);
}

TEST_F(ScreenPicturesTest, EveryTextIsDrawnWholeInItsPlaceInsideTheMargins) {
  const struct {
    const char* name;
    std::shared_ptr<uikit::UIView> view;
  } cases[] = {
      {"LivenessIntroductionView", hosted(LivenessIntroductionView(false, nullptr, nullptr))},
      {"LivenessVerificationFailedView", hosted(LivenessVerificationFailedView(2, nullptr, nullptr))},
      {"SelectDocumentView", hosted(SelectDocumentView(nullptr))},
      {"PassportIntroductionView", hosted(PassportIntroductionView(nullptr, nullptr, nullptr))},
      {"PassportCheckChipView", hosted(PassportCheckChipView(nullptr, nullptr, nullptr))},
      {"ReadingPassportChipInstructionView", hosted(ReadingPassportChipInstructionView(nullptr, nullptr))},
      {"PassportMRZView", hosted(PassportMRZView(nullptr))},
      {"PassportMRZFieldsManuallyView", hosted(PassportMRZFieldsManuallyView(nullptr, nullptr))},
      {"DocumentSorryView", hosted(DocumentSorryView(nullptr, nullptr))},
  };
  for (const auto& screen : cases) {
    SCOPED_TRACE(screen.name);
    const auto image = picture(screen.view);
    const auto& bitmap = *image->cgImage();
    // The margins are checked only down to the top of the first button bar.
    const int buttonsTop = tintRuns(bitmap).front().first;
    EXPECT_EQ(inkIn(bitmap, 0, 0, kMargin, buttonsTop), 0) << "the left margin stays clear";
    EXPECT_EQ(inkIn(bitmap, kWidth - kMargin, 0, kWidth, buttonsTop), 0) << "the right margin stays clear";
    for (const auto& label : textsOf(*screen.view)) {
      SCOPED_TRACE(label->text());
      const auto frame = label->frame();
      // A 4000-point-wide row keeps the text on one row and uncut, so its ink is the measure of
      // the whole text.
      const auto oneRow = renderedText(label->text(), label->style(), {4000, 60});
      const long whole = inkIn(*oneRow->cgImage());
      // Ink cut at an edge, or another text drawn over this one, changes the ink within its place.
      const long drawn =
          inkIn(bitmap, int(frame.origin.x), int(frame.origin.y), int(frame.origin.x + frame.size.width),
                int(frame.origin.y + frame.size.height));
      // Allows 1 percent either way. For example, a whole text of 5000 ink passes with 4950 to
      // 5050 drawn inside its frame.
      EXPECT_NEAR(double(drawn), double(whole), 0.01 * double(whole))
          << "the whole text, only it, in its place";
      // A text wider than 358 points (390 minus two margins) cannot fit one row. Its rendering at
      // the frame's size must then be over half again as tall as one row.
      if (inkBounds(*oneRow->cgImage()).size.width > kWidth - 2 * kMargin) {
        const auto rowsDrawn = renderedText(label->text(), label->style(), frame.size);
        EXPECT_GT(inkBounds(*rowsDrawn->cgImage()).size.height,
                  1.5 * inkBounds(*oneRow->cgImage()).size.height)
            << "too wide for one row: wrapped to rows below each other";
      }
    }
  }
}

TEST_F(ScreenPicturesTest, LivenessStateIsToldInWordsNotDrawnAsItsLines) {
  const LivenessIntroductionView introduction(false, nullptr, nullptr);
  const LivenessView camera(nullptr, nullptr);
  const auto introductionView = hosted(introduction);
  const auto cameraView = hosted(camera);
  struct Step {
    const char* name;
    std::function<void()> change;
    std::shared_ptr<uikit::UIView> view;
    std::vector<std::string> drawn;
    std::vector<std::string> notDrawn;
  };
  // The steps run in order on the same `camera`, so each change builds on the state left by the
  // one before.
  const Step steps[] = {
      {"introduction", [] {}, introductionView, {"Liveness check"}, {"State: false"}},
      {"camera before a challenge",
       [] {},
       cameraView,
       {"Look at the camera."},
       {"Challenge: none", "Is passed: false", "Highlight: none"}},
      {"a challenge",
       [&] { camera.onChallengeChanged("TurnLeft", true); },
       cameraView,
       {"Turn your head to the left."},
       {"Challenge: TurnLeft", "Is passed: true"}},
      {"the challenge passed",
       [&] { camera.onHighlight(true); },
       cameraView,
       {"Turn your head to the left.", "Well done."},
       {"Highlight: passed"}},
      {"the next challenge, the face out of the picture",
       [&] { camera.onChallengeChanged("TurnRight", false); },
       cameraView,
       {"Turn your head to the right.", "Keep your face in the middle of the picture."},
       {"Well done.", "Challenge: TurnRight", "Is passed: false"}},
      {"time ran out",
       [&] { camera.onHighlight(false); },
       cameraView,
       {"Time ran out. Try again."},
       {"Highlight: failed"}},
      {"done",
       [&] { camera.onChallengeChanged("Done", true); },
       cameraView,
       {"All done."},
       {"Challenge: Done", "Time ran out. Try again."}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    const auto image = picture(step.view);
    const auto texts = textsOf(*step.view);
    // Index 0 is taken as the title and index 1 as the line that states the liveness state, so at
    // least two texts are needed.
    ASSERT_GE(texts.size(), 2u);
    const auto& title = *texts.front();
    const auto& line = *texts[1];
    for (const auto& words : step.drawn) {
      // Words equal to the title are searched in the title's style; all others are searched in the
      // line's style.
      EXPECT_TRUE(rowOf(*image->cgImage(), words, words == title.text() ? title : line).has_value()) << words;
    }
    for (const auto& words : step.notDrawn) {
      EXPECT_FALSE(rowOf(*image->cgImage(), words, line).has_value()) << words;
    }
  }
  // The state strings are not drawn, yet body().lines of the introduction still lists them.
  EXPECT_EQ(
      uikit::AnyView(introduction).body().lines,
      (std::vector<std::string>{"Turn your head as asked while looking at the camera.", "State: false"}))
      << "read by hosts and tests as before";
}

// The light boxes down the column: one per text field.
std::vector<std::pair<int, int>> fieldBoxes(const coregraphics::CGImage& image) {
  // A light box pixel has red between 216 and 249 with blue above red. White fails on red 255 and
  // tint fails on red below 10, so only the boxes form runs.
  return runsDownTheColumn(image, [](const CGPixel& pixel) {
    return pixel.red > 215 && pixel.red < 250 && pixel.blue > pixel.red;
  });
}

TEST_F(ScreenPicturesTest, EachFieldShowsItsNameAndWhatWasTypedIntoIt) {
  const struct {
    const char* name;
    std::shared_ptr<uikit::UIView> view;
    std::string button;
    std::vector<std::string> fields;
    std::vector<std::string> typed;
    std::vector<std::string> typedAgain;
  } cases[] = {
      {"PassportMRZFieldsManuallyView",
       hosted(PassportMRZFieldsManuallyView(nullptr, nullptr)),
       "Submit",
       {"Passport number", "Date of birth", "Date of expiry"},
       {"L898902C3", "740812", "320415"},
       {"X1234567", "010101", "291231"}},
      {"PassportMRZView",
       hosted(PassportMRZView(nullptr)),
       "Scan",
       {"MRZ key"},
       {"L898902C<369080619406236"},
       {"AB1234567"}},
  };
  for (const auto& screen : cases) {
    SCOPED_TRACE(screen.name);
    const auto empty = picture(screen.view);
    const auto boxes = fieldBoxes(*empty->cgImage());
    ASSERT_EQ(boxes.size(), screen.fields.size()) << "a box per field";
    // The first box's colour, read from the empty picture, becomes the background for typed-text
    // patterns. Its darkness becomes the level that ink inside a box is measured against.
    const CGPixel boxPixel = empty->cgImage()->pixelAt(20, boxes.front().first);
    const uikit::UIColor boxColour{boxPixel.red / 255.0, boxPixel.green / 255.0, boxPixel.blue / 255.0, 1};
    const int boxInk = ovra::test::darkness(boxPixel);
    for (std::size_t field = 0; field < boxes.size(); ++field) {
      SCOPED_TRACE(screen.fields[field]);
      const auto [top, height] = boxes[field];
      const auto name = textShowing(*screen.view, screen.fields[field]);
      ASSERT_NE(name, nullptr);
      const auto row = rowOf(*empty->cgImage(), screen.fields[field], *name);
      ASSERT_TRUE(row.has_value()) << "the field's name is drawn";
      // The field's name must be found in the 23 rows just above its box.
      EXPECT_LT(*row, top) << "above its box";
      EXPECT_GT(*row, top - 24) << "just above its box";
      EXPECT_EQ(inkIn(*empty->cgImage(), kMargin, top, kWidth - kMargin, top + height, boxInk), 0)
          << "nothing typed: an empty box";
    }

    // Where a typed text shows: in its field's box, in the style the screen draws typed texts with.
    const auto rowOfTyped = [&](const coregraphics::CGImage& image, const std::string& text, int field) {
      // The box view is the first non-label subview whose top row equals the box run's first row.
      // The typed text is that view's first subview.
      const auto box = screen.view->subviews();
      const auto typedIn = std::find_if(box.begin(), box.end(), [&](const auto& view) {
        return !std::dynamic_pointer_cast<uikit::UILabel>(view) &&
               int(view->frame().origin.y) == boxes[field].first;
      });
      EXPECT_NE(typedIn, box.end());
      if (typedIn == box.end() || (*typedIn)->subviews().empty()) return std::optional<int>();
      // Casting a reference throws instead of giving null when the subview is no UILabel.
      const auto& shown = dynamic_cast<const uikit::UILabel&>(*(*typedIn)->subviews().front());
      const auto pattern = renderedText(text, shown.style(), shown.bounds().size, boxColour);
      // The pattern is searched at the box's x plus the label's x inside it.
      return findText(image, *pattern->cgImage(), int((*typedIn)->frame().origin.x + shown.frame().origin.x));
    };
    // Presses the field button on the hosted root view with one text per field, once with `typed`
    // and once with `typedAgain`, and pictures each result.
    const uikit::AnyView& shown = std::dynamic_pointer_cast<uikit::UIHostingView>(screen.view)->rootView();
    ASSERT_TRUE(shown.perform(screen.button, screen.typed));
    const auto typed = picture(screen.view);
    ASSERT_TRUE(shown.perform(screen.button, screen.typedAgain));
    const auto typedAgain = picture(screen.view);
    for (std::size_t field = 0; field < boxes.size(); ++field) {
      SCOPED_TRACE(screen.fields[field]);
      const auto [top, height] = boxes[field];
      const auto first = rowOfTyped(*typed->cgImage(), screen.typed[field], int(field));
      ASSERT_TRUE(first.has_value()) << "the typed text is drawn";
      EXPECT_GE(*first, top);
      EXPECT_LT(*first, top + height) << "in its field's box";
      // After the second press, the first texts must be gone from the same box.
      EXPECT_FALSE(rowOfTyped(*typedAgain->cgImage(), screen.typed[field], int(field)).has_value())
          << "replaced by what was typed next";
      const auto again = rowOfTyped(*typedAgain->cgImage(), screen.typedAgain[field], int(field));
      ASSERT_TRUE(again.has_value()) << "what was typed next is drawn";
      EXPECT_GE(*again, top);
      EXPECT_LT(*again, top + height) << "in the same box";
    }
  }
}

// The overlay's background is cleared and it is put over an opaque black view, so anything the
// overlay does not paint shows black.
TEST_F(ScreenPicturesTest, TextsStandOnALightPlateOverACameraPicture) {
  const auto camera = std::make_shared<uikit::UIView>(foundation::CGRect{{0, 0}, {kWidth, kHeight}});
  camera->setBackgroundColor(uikit::UIColor::black());
  const auto overlay = hosted(LivenessView(nullptr, nullptr));
  overlay->setBackgroundColor(uikit::UIColor::clear());
  camera->addSubview(overlay);
  const auto image = picture(camera);
  const auto& bitmap = *image->cgImage();
  EXPECT_EQ(ovra::test::darkness(bitmap.pixelAt(kWidth / 2, kHeight / 2)), 255) << "the camera shows around";
  for (const auto& label : textsOf(*overlay)) {
    SCOPED_TRACE(label->text());
    const auto frame = label->frame();
    // The plate colour is sampled at the frame's last column, half way down. Text ink inside the
    // frame is then measured against that colour.
    const int right = int(frame.origin.x + frame.size.width) - 1;
    const int plate =
        ovra::test::darkness(bitmap.pixelAt(right, int(frame.origin.y + frame.size.height / 2)));
    // A darkness below 80 behind the text means a light plate, against 255 for the black around
    // it.
    EXPECT_LT(plate, 80) << "light behind the text";
    EXPECT_GT(inkIn(bitmap, int(frame.origin.x), int(frame.origin.y), right,
                    int(frame.origin.y + frame.size.height), plate),
              0)
        << "the text shows on it";
  }
}

}  // namespace
}  // namespace OvraUI
