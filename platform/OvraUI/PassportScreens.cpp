/*
 * Builds the passport check's screens as view bodies whose buttons call the actions the flow sets.
 * The document choice binds each button to its index, and the MRZ scan and manual entry turn the
 * texts of their entry fields into the key or its three parts. The chip reading screen keeps its
 * alert flag in a shared state that displayAlert writes and body reads, and hands a copy of
 * itself, sharing that state, to onViewAppeared so the flow can show the alert later.
 */
#include "platform/OvraUI/PassportScreens.hpp"

#include "platform/OvraUI/ScreenParts.hpp"

namespace OvraUI {

using detail::button;

SelectDocumentView::SelectDocumentView(std::function<void(int entry)> onSelect)
    : onSelect(std::move(onSelect)) {}

uikit::ViewBody SelectDocumentView::body() const {
  uikit::ViewBody content{"Select your document", {"Which document do you want to verify?"}, {}};
  // The index into this array is the value given to onSelect: 0 Close, 1 Passport, 2 Identity
  // card, 3 Driving license; the loop bound of 4 must match the array's size.
  const char* const kEntries[] = {"Close", "Passport", "Identity card", "Driving license"};
  for (int entry = 0; entry < 4; ++entry) {
    // Each button's lambda copies onSelect and its own entry, so it does not depend on the screen
    // value living on; without onSelect the buttons get empty actions.
    content.buttons.push_back(button(
        kEntries[entry], onSelect ? std::function<void()>([onSelect = onSelect, entry] { onSelect(entry); })
                                  : std::function<void()>()));
  }
  return content;
}

uikit::ViewBody PassportIntroductionView::body() const {
  return {"Verify your passport",
          {"You need your passport and about two minutes."},
          {button("Continue", onContinue), button("Back", onNavigateBack), button("Sorry", onSorry)}};
}

uikit::ViewBody PassportCheckChipView::body() const {
  return {"Does your passport have a chip?",
          {"Look for the chip symbol on the cover."},
          {button("Continue", onContinue), button("Back", onNavigateBack), button("Sorry", onSorry)}};
}

ReadingPassportChipInstructionView::ReadingPassportChipInstructionView(std::function<void()> onContinue,
                                                                       std::function<void()> onNavigateBack)
    : onContinue(std::move(onContinue)), onNavigateBack(std::move(onNavigateBack)) {}

uikit::ViewBody ReadingPassportChipInstructionView::body() const {
  return {"Reading the chip",
          {"Hold the top of your phone against the passport and keep it still."},
          {button("Continue", onContinue), button("Back", onNavigateBack)}};
}

PassportMRZView::PassportMRZView(std::function<void(std::optional<std::string> mrzKey)> onResult)
    : onResult(std::move(onResult)) {}

uikit::ViewBody PassportMRZView::body() const {
  std::function<void(const std::vector<std::string>&)> result;
  if (onResult) {
    result = [onResult = onResult](const std::vector<std::string>& texts) {
      // The scan's single field comes first in texts; an empty text becomes an absent key, so
      // onResult sees std::nullopt rather than an empty string.
      onResult(texts.front().empty() ? std::nullopt : std::optional<std::string>(texts.front()));
    };
  }
  return {"Scan your passport",
          {"Point the camera at the machine-readable lines of the photo page."},
          {entryButton("Scan", {"MRZ key"}, std::move(result)), button("Back", onNavigateBack),
           button("Enter manually", onManualEntry)}};
}

PassportMRZFieldsManuallyView::PassportMRZFieldsManuallyView(Result onResult,
                                                             std::function<void()> onNavigateBack)
    : onResult(std::move(onResult)), onNavigateBack(std::move(onNavigateBack)) {}

uikit::ViewBody PassportMRZFieldsManuallyView::body() const {
  std::function<void(const std::vector<std::string>&)> result;
  if (onResult) {
    result = [onResult = onResult](const std::vector<std::string>& texts) {
      // The three texts arrive in the order of the fields below: passport number, date of birth,
      // date of expiry.
      onResult(texts[0], texts[1], texts[2]);
    };
  }
  return {"Enter your passport details",
          {"Dates as YYMMDD."},
          {entryButton("Submit", {"Passport number", "Date of birth", "Date of expiry"}, std::move(result)),
           button("Back", onNavigateBack)}};
}

PassportReadingChipView::PassportReadingChipView(
    std::function<void(PassportReadingChipView view)> onViewAppeared, std::function<void()> onNavigateBack)
    : onViewAppeared(std::move(onViewAppeared)),
      onNavigateBack(std::move(onNavigateBack)),
      state_(std::make_shared<detail::SharedState<Display>>()) {}

void PassportReadingChipView::displayAlert(bool showingAlert) const {
  state_->update([&](Display& display) { display.showingAlert = showingAlert; });
}

uikit::ViewBody PassportReadingChipView::body() const {
  // The alert's buttons close it before they act, as an alert does.
  const auto closingAlert = [state = state_](std::function<void()> action) -> std::function<void()> {
    return [state, action = std::move(action)] {
      state->update([](Display& display) { display.showingAlert = false; });
      if (action) action();
    };
  };
  uikit::ViewBody content{"Reading the passport chip", {"Hold your phone against the passport."}, {}};
  // The alert line is added only when the flag is set as the body is built; the Back button does
  // not clear it.
  if (state_->read().showingAlert) content.lines.push_back("Alert: the passport could not be verified.");
  content.buttons = {button("Back", onNavigateBack), button("Sorry", closingAlert(onSorry)),
                     button("Retry", closingAlert(onRetry))};
  return content;
}

void PassportReadingChipView::appeared() const {
  // Passes a copy of this screen whose state_ is the same pointer, so displayAlert on that copy
  // redraws the hosted screen.
  if (onViewAppeared) onViewAppeared(*this);
}

std::shared_ptr<uikit::ViewState> PassportReadingChipView::displayState() const { return state_; }

DocumentSorryView::DocumentSorryView(std::function<void()> onNavigateBack, std::function<void()> onClose)
    : onNavigateBack(std::move(onNavigateBack)), onClose(std::move(onClose)) {}

uikit::ViewBody DocumentSorryView::body() const {
  return {"Sorry",
          {"This check cannot continue without a passport with a chip."},
          {button("Back", onNavigateBack), button("Close", onClose)}};
}

}  // namespace OvraUI
