/*
 * Drives the screens through AnyView without drawing them. body() lists a screen's title, lines
 * and buttons, with each button's field names and typed texts. perform(title, texts) presses a
 * button and returns whether that button exists and accepted that many texts. A parameterised
 * suite checks that every fieldless button calls the action given for it, either at a constructor
 * position or through a member set before wrapping. Further tests cover field buttons passing
 * their texts in order, display state shared by copies, observer tokens, and notices delivered on
 * the main thread.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/OvraUI/LivenessScreens.hpp"
#include "platform/OvraUI/PassportScreens.hpp"
#include "platform/dispatch/Dispatch.hpp"
#include "platform/uikit/View.hpp"

namespace OvraUI {
namespace {

// Records which action of a screen ran, by the position the screen was given it in.
struct Recorder {
  std::vector<std::string> calls;
  // The closure keeps `this`, so the Recorder must outlive the screen. Each run appends the
  // action's name once.
  std::function<void()> action(std::string name) {
    return [this, name] { calls.push_back(name); };
  }
};

// Titles in the order body() lists them.
std::vector<std::string> buttonTitles(const uikit::AnyView& view) {
  std::vector<std::string> titles;
  for (const auto& button : view.body().buttons) titles.push_back(button.title);
  return titles;
}

struct ScreenCase {
  const char* name;
  // Receives the recorder so that every action the screen is built with writes into it.
  std::function<uikit::AnyView(Recorder&)> make;
  // Each button without text fields, in the order shown, with the action that must run for it.
  std::vector<std::pair<std::string, std::string>> pressedAndCalled;
};

// Action names are the positions of the action arguments ("1" first, and so on). Members set after
// construction continue the numbering. SelectDocument records the entry it passes, and PassportMRZ
// records its key or "nil".
const ScreenCase kScreens[] = {
    {"LivenessIntroduction",
     [](Recorder& r) {
       return uikit::AnyView(LivenessIntroductionView(false, r.action("1"), r.action("2")));
     },
     {{"Get started", "1"}, {"Back", "2"}}},
    {"Liveness",
     [](Recorder& r) { return uikit::AnyView(LivenessView(r.action("1"), r.action("2"))); },
     {{"Back", "2"}}},
    {"LivenessVerificationFailed",
     [](Recorder& r) {
       return uikit::AnyView(LivenessVerificationFailedView(2, r.action("1"), r.action("2")));
     },
     {{"Get started", "1"}, {"Back", "2"}}},
    {"SelectDocument",
     [](Recorder& r) {
       // Captures the recorder by reference. The recorder lives in the test body, which outlasts
       // the view.
       return uikit::AnyView(
           SelectDocumentView([&r](int entry) { r.calls.push_back(std::to_string(entry)); }));
     },
     {{"Close", "0"}, {"Passport", "1"}, {"Identity card", "2"}, {"Driving license", "3"}}},
    {"PassportIntroduction",
     [](Recorder& r) {
       return uikit::AnyView(PassportIntroductionView(r.action("1"), r.action("2"), r.action("3")));
     },
     {{"Continue", "1"}, {"Back", "2"}, {"Sorry", "3"}}},
    {"PassportCheckChip",
     [](Recorder& r) {
       return uikit::AnyView(PassportCheckChipView(r.action("1"), r.action("2"), r.action("3")));
     },
     {{"Continue", "1"}, {"Back", "2"}, {"Sorry", "3"}}},
    {"ReadingPassportChipInstruction",
     [](Recorder& r) {
       return uikit::AnyView(ReadingPassportChipInstructionView(r.action("1"), r.action("2")));
     },
     {{"Continue", "1"}, {"Back", "2"}}},
    {"PassportMRZ",
     [](Recorder& r) {
       PassportMRZView view([&r](std::optional<std::string> key) { r.calls.push_back(key.value_or("nil")); });
       // Set on the local value before it is wrapped, so the AnyView's copy carries these actions.
       view.onNavigateBack = r.action("2");
       view.onManualEntry = r.action("3");
       return uikit::AnyView(view);
     },
     {{"Back", "2"}, {"Enter manually", "3"}}},
    {"PassportMRZFieldsManually",
     [](Recorder& r) {
       return uikit::AnyView(PassportMRZFieldsManuallyView(
           [&r](std::string number, std::string birth, std::string expiry) {
             r.calls.push_back(number + "|" + birth + "|" + expiry);
           },
           r.action("2")));
     },
     {{"Back", "2"}}},
    {"PassportReadingChip",
     [](Recorder& r) {
       PassportReadingChipView view([&r](PassportReadingChipView) { r.calls.push_back("1"); }, r.action("2"));
       view.onSorry = r.action("3");
       view.onRetry = r.action("4");
       return uikit::AnyView(view);
     },
     {{"Back", "2"}, {"Sorry", "3"}, {"Retry", "4"}}},
    {"DocumentSorry",
     [](Recorder& r) { return uikit::AnyView(DocumentSorryView(r.action("1"), r.action("2"))); },
     {{"Back", "1"}, {"Close", "2"}}},
};

// Makes gtest print a case by its name rather than its bytes.
void PrintTo(const ScreenCase& screen, std::ostream* out) { *out << screen.name; }

class ScreenActionsTest : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(ScreenActionsTest, EachButtonCallsTheActionGivenForIt) {
  Recorder recorder;
  const uikit::AnyView view = GetParam().make(recorder);
  std::vector<std::string> fieldless;
  // Only buttons without fields are compared. Their order in body() must equal the listed order.
  for (const auto& button : view.body().buttons) {
    if (button.fields.empty()) fieldless.push_back(button.title);
  }
  std::vector<std::string> pressedInOrder;
  for (const auto& pressed : GetParam().pressedAndCalled) pressedInOrder.push_back(pressed.first);
  EXPECT_EQ(fieldless, pressedInOrder);
  for (const auto& [pressed, called] : GetParam().pressedAndCalled) {
    // Cleared before each press, so each press must cause exactly one call and no other.
    recorder.calls.clear();
    EXPECT_TRUE(view.perform(pressed)) << pressed;
    EXPECT_EQ(recorder.calls, std::vector<std::string>{called}) << pressed;
  }
  recorder.calls.clear();
  // An unknown title is refused and calls nothing.
  EXPECT_FALSE(view.perform("No such button"));
  EXPECT_FALSE(view.body().title.empty());
  EXPECT_TRUE(recorder.calls.empty());
}

TEST_P(ScreenActionsTest, RefusesPressesWithTheWrongNumberOfTexts) {
  Recorder recorder;
  const uikit::AnyView view = GetParam().make(recorder);
  for (const auto& title : buttonTitles(view)) {
    // Four texts is more than any button here takes: fieldless buttons take none and the manual
    // entry takes three. Every button must therefore refuse the press without running an action.
    EXPECT_FALSE(view.perform(title, {"one", "two", "three", "four"})) << title;
  }
  EXPECT_TRUE(recorder.calls.empty());
}

// Names each instantiation after its case, for example
// Screens/ScreenActionsTest.EachButtonCallsTheActionGivenForIt/Liveness.
INSTANTIATE_TEST_SUITE_P(Screens, ScreenActionsTest, ::testing::ValuesIn(kScreens),
                         [](const auto& info) { return std::string(info.param.name); });

// Buttons with fields are listed before the fieldless ones.
TEST(ScreenTextFields, TextButtonsComeFirst) {
  EXPECT_EQ(buttonTitles(uikit::AnyView(PassportMRZView(nullptr))),
            (std::vector<std::string>{"Scan", "Back", "Enter manually"}));
  EXPECT_EQ(buttonTitles(uikit::AnyView(PassportMRZFieldsManuallyView(nullptr, nullptr))),
            (std::vector<std::string>{"Submit", "Back"}));
}

TEST(ScreenTextFields, ScanAndManualEntryPassTheirTextsInOrder) {
  std::vector<std::string> results;
  const uikit::AnyView scan(
      PassportMRZView([&](std::optional<std::string> key) { results.push_back(key.value_or("nil")); }));
  const uikit::AnyView manual(PassportMRZFieldsManuallyView(
      [&](std::string number, std::string birth, std::string expiry) {
        results.push_back(number + "|" + birth + "|" + expiry);
      },
      nullptr));

  // Scan takes exactly one text, so a press with none is refused.
  EXPECT_FALSE(scan.perform("Scan")) << "a press without the field's text";
  EXPECT_TRUE(scan.perform("Scan", {"L898902C<369080619406236"}));
  // An empty text reaches the action as no key, which records "nil".
  EXPECT_TRUE(scan.perform("Scan", {""}));
  // Submit takes exactly three texts, so two are refused and nothing is recorded.
  EXPECT_FALSE(manual.perform("Submit", {"L898902C", "690806"}));
  EXPECT_TRUE(manual.perform("Submit", {"L898902C", "690806", "940623"}));
  EXPECT_TRUE(manual.perform("Back")) << "an absent back action is a button that does nothing";

  EXPECT_EQ(results, (std::vector<std::string>{"L898902C<369080619406236", "nil", "L898902C|690806|940623"}));
}

TEST(ScreenTextFields, ScanWithoutAnActionDoesNothing) {
  const uikit::AnyView scan(PassportMRZView(nullptr));
  EXPECT_TRUE(scan.perform("Scan", {"key"}));
}

// Texts typed through the hosted copy are stored in state shared with `stored`. That state is read
// back through a fresh wrap of `stored`, and it notifies observers exactly once per press.
TEST(ScreenTextFields, WhatWasTypedShowsInTheFieldsOfEveryCopy) {
  const PassportMRZFieldsManuallyView stored(nullptr, nullptr);
  const uikit::AnyView hosted(stored);
  int heard = 0;
  // The observer stays registered only while `token` is held.
  const auto token = hosted.displayState()->observe([&] { ++heard; });
  EXPECT_TRUE(uikit::AnyView(stored).body().buttons.front().fieldTexts.empty()) << "nothing typed yet";

  EXPECT_TRUE(hosted.perform("Submit", {"L898902C3", "740812", "320415"}));

  const uikit::ViewBody body = uikit::AnyView(stored).body();
  EXPECT_EQ(body.buttons.front().fieldTexts, (std::vector<std::string>{"L898902C3", "740812", "320415"}));
  EXPECT_EQ(heard, 1) << "the hosted copy redraws";
  EXPECT_EQ(body.title, "Enter your passport details");
  EXPECT_EQ(body.lines, std::vector<std::string>{"Dates as YYMMDD."});
  EXPECT_EQ(body.buttons.front().fields,
            (std::vector<std::string>{"Passport number", "Date of birth", "Date of expiry"}));
  // Compares the state pointers: a separately built screen gets state of its own.
  EXPECT_TRUE(PassportMRZFieldsManuallyView(nullptr, nullptr).displayState() != hosted.displayState())
      << "another screen has its own fields";
}

TEST(SharedDisplayState, ChangesThroughAStoredCopyShowOnEveryCopy) {
  const LivenessView stored(nullptr, nullptr);
  const uikit::AnyView hosted(stored);
  int heard = 0;
  const auto token = hosted.displayState()->observe([&] { ++heard; });

  stored.onChallengeChanged("TurnLeft", true);
  stored.onHighlight(false);

  EXPECT_EQ(hosted.body().lines,
            (std::vector<std::string>{"Challenge: TurnLeft", "Is passed: true", "Highlight: failed"}));
  // Each of the two changes notifies once.
  EXPECT_EQ(heard, 2);

  const LivenessView other(nullptr, nullptr);
  other.onChallengeChanged("LookUp", false);
  EXPECT_EQ(hosted.body().lines.front(), "Challenge: TurnLeft") << "another screen has its own state";
}

TEST(SharedDisplayState, ReadingChipAlertFromAHolderOrTheAppearedCopy) {
  std::optional<PassportReadingChipView> appearedCopy;
  int retries = 0;
  PassportReadingChipView holder([&](PassportReadingChipView view) { appearedCopy = view; }, nullptr);
  holder.onRetry = [&] { ++retries; };
  const uikit::AnyView hosted(holder);
  // Two lines means the alert is showing.
  const auto alertShown = [&] { return hosted.body().lines.size() == 2; };

  holder.displayAlert(true);
  EXPECT_TRUE(alertShown());
  EXPECT_TRUE(hosted.perform("Retry"));
  EXPECT_EQ(retries, 1);
  // Pressing Retry both runs onRetry and closes the alert.
  EXPECT_FALSE(alertShown()) << "the alert's button closes it";

  // appeared() hands the first action a copy of the screen. That copy shares the alert state with
  // `holder` and keeps onRetry.
  hosted.appeared();
  ASSERT_TRUE(appearedCopy.has_value());
  appearedCopy->displayAlert(true);
  EXPECT_TRUE(alertShown());
  EXPECT_TRUE(appearedCopy->onRetry) << "the appeared copy keeps the actions set before hosting";
  holder.displayAlert(false);
  EXPECT_FALSE(alertShown());
}

TEST(SharedDisplayState, ObserversStopWhenTheirTokenIsDropped) {
  const LivenessView view(nullptr, nullptr);
  int heard = 0;
  auto token = view.displayState()->observe([&] { ++heard; });
  view.onHighlight(true);
  // Dropping the token unregisters the observer, so only the first change is heard.
  token.reset();
  view.onHighlight(false);
  EXPECT_EQ(heard, 1);
}

TEST(SharedDisplayState, AChangeFromAnotherThreadIsHeardOnTheMainThread) {
  const PassportReadingChipView view(nullptr, nullptr);
  std::vector<bool> heardOnMainThread;
  const auto token =
      view.displayState()->observe([&] { heardOnMainThread.push_back(dispatch::isMainThread()); });
  // The change is made and joined on another thread. Its notice is queued rather than run on that
  // thread.
  std::thread([&] { view.displayAlert(true); }).join();
  EXPECT_TRUE(heardOnMainThread.empty()) << "not on the changing thread";
  // Runs the main queue until the queued notice has been heard.
  EXPECT_TRUE(dispatch::runUntil([&] { return !heardOnMainThread.empty(); }));
  EXPECT_EQ(heardOnMainThread, std::vector<bool>{true});
}

TEST(LivenessAppearance, TheAppearActionIsOptional) {
  int appeared = 0;
  uikit::AnyView(LivenessView([&] { ++appeared; }, nullptr)).appeared();
  // A null appear action makes appeared() do nothing; only the first view counts.
  uikit::AnyView(LivenessView(nullptr, nullptr)).appeared();
  EXPECT_EQ(appeared, 1);
}

}  // namespace
}  // namespace OvraUI
