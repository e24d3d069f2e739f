// Declarative screens: view values that a hosting controller shows.
//
// A view value is a small copyable description of a screen: the actions it was built with, and a
// handle on display state that every copy of the value shares. Its body() says what the screen shows
// right now: a title, lines of state, and one button per thing the user can do, with the text fields
// typed into before pressing it. A hosting view (UIHostingController.hpp) turns the body into a view
// tree and draws it again whenever the shared state changes, so a change made through any copy shows
// on the hosted one.
#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace uikit {

// One thing the user can do on a screen: a button, with the texts the user types before pressing it
// (none for most buttons).
struct ViewButton {
  std::string title;
  // The names of the text fields given with the press, in order.
  std::vector<std::string> fields;
  // Called with exactly one text per field. May be empty (as when the screen was given no action
  // for it); the button then does nothing.
  std::function<void(const std::vector<std::string>& texts)> action;
  // What the fields show now (what was typed into them), in the order of `fields`; a field without a
  // text here shows empty.
  std::vector<std::string> fieldTexts{};
};

// What a screen shows at one moment. The title, lines and buttons describe it to whoever reads the
// screen (accessibility, visibleScreen() in UserActions.hpp).
struct ViewBody {
  std::string title;
  std::vector<std::string> lines;
  std::vector<ViewButton> buttons;
  // The words a person sees in place of `lines`, for a screen whose lines tell its state in terms a
  // person would not understand; absent: the lines are drawn as they are.
  std::optional<std::vector<std::string>> shownLines{};
};

// Display state shared by the copies of one view value. Subclasses hold the fields under mutex() and
// call changed() after each change; observers then hear of it on the main thread.
class ViewState {
 public:
  using Observer = std::function<void()>;
  using Token = std::shared_ptr<void>;

  virtual ~ViewState() = default;

  // Calls `observer` after every later change, on the main thread, for as long as the returned
  // token lives. A change made on the main thread is heard before changed() returns; one made on
  // another thread is heard on a later turn of the main queue. Any thread.
  Token observe(Observer observer);

 protected:
  std::mutex& mutex() const { return mutex_; }
  void changed();

 private:
  struct Subscription {
    Observer observer;
  };

  mutable std::mutex mutex_;
  std::mutex observersMutex_;
  std::vector<std::weak_ptr<Subscription>> observers_;
};

// A view value: copyable, with
// - body(): what it shows now (any thread);
// - appeared(): its appear action, called by the hosting view each time the screen becomes the
//   visible top of its stack (main thread); does nothing when it has none;
// - displayState(): the state its copies share, or null when it shows nothing that changes.
template <class T>
concept View = std::copy_constructible<T> && requires(const T& view) {
  { view.body() } -> std::same_as<ViewBody>;
  { view.appeared() } -> std::same_as<void>;
  { view.displayState() } -> std::convertible_to<std::shared_ptr<ViewState>>;
};

// A copy of any view value.
class AnyView {
 public:
  template <View T>
  explicit AnyView(T view) : model_(std::make_shared<Model<T>>(std::move(view))) {}

  ViewBody body() const { return model_->body(); }
  void appeared() const { model_->appeared(); }
  std::shared_ptr<ViewState> displayState() const { return model_->displayState(); }

  // Presses the button of that title with the texts of its fields. Gives false, and does nothing,
  // when the body has no such button or the number of texts differs from its fields. Main thread.
  bool perform(std::string_view buttonTitle, const std::vector<std::string>& texts = {}) const;

  // The held value when it is a T, else null.
  template <class T>
  const T* as() const {
    const auto* model = dynamic_cast<const Model<T>*>(model_.get());
    return model ? &model->view : nullptr;
  }

 private:
  struct Concept {
    virtual ~Concept() = default;
    virtual ViewBody body() const = 0;
    virtual void appeared() const = 0;
    virtual std::shared_ptr<ViewState> displayState() const = 0;
  };
  template <class T>
  struct Model final : Concept {
    explicit Model(T value) : view(std::move(value)) {}
    ViewBody body() const override { return view.body(); }
    void appeared() const override { view.appeared(); }
    std::shared_ptr<ViewState> displayState() const override { return view.displayState(); }
    T view;
  };

  std::shared_ptr<const Concept> model_;
};

}  // namespace uikit
