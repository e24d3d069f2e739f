// The screens of the passport check, in the order the user meets them (see Screen.hpp).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/OvraUI/Screen.hpp"
#include "platform/uikit/View.hpp"

namespace OvraUI {

// The choice of document. Buttons "Close", "Passport", "Identity card", "Driving license", which
// call the action with 0, 1, 2 and 3.
class SelectDocumentView : public detail::StillScreen {
 public:
  explicit SelectDocumentView(std::function<void(int entry)> onSelect);

  std::function<void(int entry)> onSelect;

  uikit::ViewBody body() const;
};

// What the passport check needs. Buttons "Continue", "Back", and "Sorry" (the user cannot go on).
class PassportIntroductionView : public detail::ContinueBackSorry {
 public:
  using ContinueBackSorry::ContinueBackSorry;

  uikit::ViewBody body() const;
};

// Whether the passport has a chip. Buttons "Continue", "Back", and "Sorry" (it has none).
class PassportCheckChipView : public detail::ContinueBackSorry {
 public:
  using ContinueBackSorry::ContinueBackSorry;

  uikit::ViewBody body() const;
};

// How to hold the phone to the chip. Buttons "Continue" and "Back".
class ReadingPassportChipInstructionView : public detail::StillScreen {
 public:
  ReadingPassportChipInstructionView(std::function<void()> onContinue, std::function<void()> onNavigateBack);

  std::function<void()> onContinue;
  std::function<void()> onNavigateBack;

  uikit::ViewBody body() const;
};

// The camera scan of the machine-readable zone. Button "Scan" with the field "MRZ key" gives the
// scanned key to onResult (an empty text: the scan found none, given as an absent key); "Back";
// "Enter manually". The field shows the key last given (copies of the screen share it).
class PassportMRZView : public detail::EntryScreen {
 public:
  explicit PassportMRZView(std::function<void(std::optional<std::string> mrzKey)> onResult);

  std::function<void(std::optional<std::string> mrzKey)> onResult;  // optional
  std::function<void()> onNavigateBack;
  std::function<void()> onManualEntry;

  uikit::ViewBody body() const;
};

// Manual entry of the three fields of the MRZ key. Button "Submit" with the fields "Passport
// number", "Date of birth" and "Date of expiry" (YYMMDD), given to onResult in this order; "Back".
// The fields show what was typed with the last press (copies of the screen share it).
class PassportMRZFieldsManuallyView : public detail::EntryScreen {
 public:
  using Result =
      std::function<void(std::string passportNumber, std::string dateOfBirth, std::string dateOfExpiry)>;

  PassportMRZFieldsManuallyView(Result onResult, std::function<void()> onNavigateBack);

  Result onResult;
  std::function<void()> onNavigateBack;

  uikit::ViewBody body() const;
};

// The chip reading. Each time the screen appears, onViewAppeared receives a copy of the hosted
// value. Buttons "Back", "Sorry" and "Retry"; the last two also close the failure alert.
class PassportReadingChipView {
 public:
  PassportReadingChipView(std::function<void(PassportReadingChipView view)> onViewAppeared,
                          std::function<void()> onNavigateBack);

  std::function<void(PassportReadingChipView view)> onViewAppeared;
  std::function<void()> onNavigateBack;
  std::function<void()> onSorry;
  std::function<void()> onRetry;

  // Shows (true) or closes (false) the alert of a failed reading. Any thread; the hosted copies
  // redraw on the main thread.
  void displayAlert(bool showingAlert) const;

  uikit::ViewBody body() const;
  void appeared() const;
  std::shared_ptr<uikit::ViewState> displayState() const;

 private:
  struct Display {
    bool showingAlert = false;
  };
  std::shared_ptr<detail::SharedState<Display>> state_;
};

// For a user who cannot go on with the check. Buttons "Back" and "Close".
class DocumentSorryView : public detail::StillScreen {
 public:
  DocumentSorryView(std::function<void()> onNavigateBack, std::function<void()> onClose);

  std::function<void()> onNavigateBack;
  std::function<void()> onClose;

  uikit::ViewBody body() const;
};

}  // namespace OvraUI
