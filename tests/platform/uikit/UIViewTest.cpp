/*
 * Exercises a view tree and its constraint layout: geometry under transforms, subview order and
 * reparenting, fatal checks on cycles, constraint resolution into frames, constraint bookkeeping
 * when views move, and main-thread checks for views inside a window. Each test builds its views
 * with std::make_shared, links them with addSubview and reads results back through frame, bounds,
 * center, subviews and constraints. Constraint results are read only after layoutIfNeeded has been
 * called on the parent, once the constraints are active. Death tests match the text after "Fatal
 * error:" in the stopped process's output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <thread>

#include "platform/uikit/UIView.hpp"
#include "platform/uikit/UIWindow.hpp"
#include "tests/support/GeometryExpectations.hpp"

namespace uikit {
namespace {

using coregraphics::CGAffineTransform;
using foundation::CGRect;
// Radians for the rotation transforms below.
constexpr double pi = std::numbers::pi;

// The frame is the axis-aligned box around the transformed bounds, taken about the centre (12, 21)
// of the starting frame {10, 20, 4, 2}. A quarter turn in either direction makes 4 by 2 into 2 by
// 4, so the origin is (12 - 1, 21 - 2) = (11, 19). Doubling gives 8 by 4 at (12 - 4, 21 - 2) = (8,
// 19).
TEST(UIView, FrameOfATransformedViewIsItsBoundingBoxAboutTheCentre) {
  struct Case {
    const char* name;
    CGAffineTransform transform;
    CGRect frame;
  };
  // At an eighth turn the 4 by 2 box spans (4 + 2) / sqrt(2), about 4.24, both across and down.
  // Half of that, 3 / sqrt(2) or about 2.12, is taken from the centre to give the origin.
  const double half = 3 / std::sqrt(2.0);
  const Case cases[] = {
      {"identity", CGAffineTransform::identity(), {{10, 20}, {4, 2}}},
      {"quarter turn", CGAffineTransform::rotation(pi / 2), {{11, 19}, {2, 4}}},
      {"minus quarter turn", CGAffineTransform::rotation(-pi / 2), {{11, 19}, {2, 4}}},
      {"eighth turn", CGAffineTransform::rotation(pi / 4), {{12 - half, 21 - half}, {2 * half, 2 * half}}},
      {"doubled", CGAffineTransform::scale(2, 2), {{8, 19}, {8, 4}}},
  };
  for (const auto& c : cases) {
    // A fresh view for each case, so the transforms of earlier cases do not add up.
    const auto view = std::make_shared<UIView>(CGRect{{10, 20}, {4, 2}});
    view->setTransform(c.transform);
    ovra::test::expectNearRect(view->frame(), c.frame, c.name);
    // Bounds stay in the view's own coordinates, origin (0, 0) and the untransformed size,
    // whatever the transform.
    EXPECT_EQ(view->bounds(), (CGRect{{0, 0}, {4, 2}})) << c.name << ": bounds do not change";
    // Exact equality: setting a transform must leave the centre exactly where the starting frame
    // put it.
    EXPECT_EQ(view->center(), (foundation::CGPoint{12, 21})) << c.name;
  }
}

TEST(UIView, SubviewsKeepTheirOrderAndMoveBetweenParents) {
  const auto first = std::make_shared<UIView>();
  const auto second = std::make_shared<UIView>();
  const auto a = std::make_shared<UIView>();
  const auto b = std::make_shared<UIView>();
  const auto c = std::make_shared<UIView>();
  first->addSubview(a);
  first->addSubview(b);
  first->addSubview(c);
  EXPECT_EQ(first->subviews(), (std::vector<std::shared_ptr<UIView>>{a, b, c}));

  // Adding a subview that is already present does not duplicate it; it moves it to the end of the
  // list.
  first->addSubview(a);  // again: to the top
  EXPECT_EQ(first->subviews(), (std::vector<std::shared_ptr<UIView>>{b, c, a}));

  // b leaves first's list on joining second, so it belongs to one parent only and its superview
  // follows.
  second->addSubview(b);  // to a new parent
  EXPECT_EQ(first->subviews(), (std::vector<std::shared_ptr<UIView>>{c, a}));
  EXPECT_EQ(second->subviews(), (std::vector<std::shared_ptr<UIView>>{b}));
  EXPECT_EQ(b->superview(), second);

  c->removeFromSuperview();
  c->removeFromSuperview();  // without a superview: nothing
  EXPECT_EQ(c->superview(), nullptr);
  EXPECT_EQ(first->subviews(), (std::vector<std::shared_ptr<UIView>>{a}));
  // A null subview is ignored: the count stays at 1.
  first->addSubview(nullptr);
  EXPECT_EQ(first->subviews().size(), 1u);
}

// Both calls would turn the tree into a cycle, so each stops the process instead of returning.
TEST(UIViewDeathTest, AddingItselfOrAnAncestorStops) {
  const auto parent = std::make_shared<UIView>();
  const auto child = std::make_shared<UIView>();
  parent->addSubview(child);
  EXPECT_DEATH(child->addSubview(child), "Fatal error: .*own subview");
  EXPECT_DEATH(child->addSubview(parent), "Fatal error: .*ancestor");
}

// The six constraints that pin a view to another's edges and centre (as the camera preview is laid).
std::vector<std::shared_ptr<NSLayoutConstraint>> pinned(UIView& view, UIView& to) {
  // Centre and edge constraints together fix the frame more than once over, but consistently: both
  // put the view on the target's rectangle.
  return {view.centerXAnchor().constraint(to.centerXAnchor()),
          view.centerYAnchor().constraint(to.centerYAnchor()),
          view.leadingAnchor().constraint(to.leadingAnchor()),
          view.trailingAnchor().constraint(to.trailingAnchor()),
          view.topAnchor().constraint(to.topAnchor()),
          view.bottomAnchor().constraint(to.bottomAnchor())};
}

// Children's frames are in the parent's coordinates, so pinning to a parent at {10, 20, 100, 200}
// gives {0, 0, 100, 200}. second is constrained only in the fourth case and must otherwise keep
// {1, 2, 3, 4}.
TEST(NSLayoutConstraint, ActivatedConstraintsResolveIntoFrames) {
  struct Case {
    const char* name;
    std::function<void(UIView& parent, UIView& first, UIView& second)> constrain;
    CGRect first;
    CGRect second;
  };
  const Case cases[] = {
      {"pinned to the parent by six anchors",
       [](UIView& parent, UIView& first, UIView&) { NSLayoutConstraint::activate(pinned(first, parent)); },
       {{0, 0}, {100, 200}},
       {{1, 2}, {3, 4}}},
      {"four edges with insets",
       [](UIView& parent, UIView& first, UIView&) {
         // Each constant is added to the target anchor: top 0 + 5, leading 0 + 10, trailing 100 -
         // 10, bottom 200 - 5. The frame is therefore {10, 5, 80, 190}.
         NSLayoutConstraint::activate({first.topAnchor().constraint(parent.topAnchor(), 5),
                                       first.leadingAnchor().constraint(parent.leadingAnchor(), 10),
                                       first.trailingAnchor().constraint(parent.trailingAnchor(), -10),
                                       first.bottomAnchor().constraint(parent.bottomAnchor(), -5)});
       },
       {{10, 5}, {80, 190}},
       {{1, 2}, {3, 4}}},
      {"a centre and an edge set the width; one edge keeps the height",
       [](UIView& parent, UIView& first, UIView&) {
         // The centre at 50 and the leading edge at 20 give a half width of 30, so the width is
         // 60. The bottom sits at 200, and the height of 40 is kept from the starting frame,
         // giving y = 160.
         NSLayoutConstraint::activate({first.centerXAnchor().constraint(parent.centerXAnchor()),
                                       first.leadingAnchor().constraint(parent.leadingAnchor(), 20),
                                       first.bottomAnchor().constraint(parent.bottomAnchor())});
       },
       {{20, 160}, {60, 40}},
       {{1, 2}, {3, 4}}},
      {"a sibling placed against another, activated first",
       [](UIView& parent, UIView& first, UIView& second) {
         // second is tied to first's edges before first has constraints of its own, so the result
         // must not depend on activation order. second's leading edge is first's trailing edge,
         // 50, plus 5, which gives {55, 100, 45, 100}.
         NSLayoutConstraint::activate({second.leadingAnchor().constraint(first.trailingAnchor(), 5),
                                       second.trailingAnchor().constraint(parent.trailingAnchor()),
                                       second.topAnchor().constraint(first.bottomAnchor()),
                                       second.bottomAnchor().constraint(parent.bottomAnchor())});
         // first runs from leading 10 to the parent's centre 50, and from top 0 to the centre 100,
         // giving {10, 0, 40, 100}.
         NSLayoutConstraint::activate({first.leadingAnchor().constraint(parent.leadingAnchor(), 10),
                                       first.trailingAnchor().constraint(parent.centerXAnchor()),
                                       first.topAnchor().constraint(parent.topAnchor()),
                                       first.bottomAnchor().constraint(parent.centerYAnchor())});
       },
       {{10, 0}, {40, 100}},
       {{55, 100}, {45, 100}}},
      {"the anchor of the parent as first item",
       [](UIView& parent, UIView& first, UIView&) {
         // With the parent's anchor first, the relation reads parent.leading = first.leading - 7.
         // first therefore moves to x = 7, and likewise to y = 3, while its size of 30 by 40
         // stays.
         NSLayoutConstraint::activate({parent.leadingAnchor().constraint(first.leadingAnchor(), -7),
                                       parent.topAnchor().constraint(first.topAnchor(), -3)});
       },
       {{7, 3}, {30, 40}},
       {{1, 2}, {3, 4}}},
  };
  for (const auto& c : cases) {
    const auto parent = std::make_shared<UIView>(CGRect{{10, 20}, {100, 200}});
    const auto first = std::make_shared<UIView>(CGRect{{0, 0}, {30, 40}});
    const auto second = std::make_shared<UIView>(CGRect{{1, 2}, {3, 4}});
    // Only views with this turned off are placed by constraints. The parent keeps the default,
    // which is why its own frame is expected not to move.
    first->setTranslatesAutoresizingMaskIntoConstraints(false);
    second->setTranslatesAutoresizingMaskIntoConstraints(false);
    parent->addSubview(first);
    parent->addSubview(second);
    c.constrain(*parent, *first, *second);
    // All of a case's constraints are active by now; this call resolves them into frames.
    parent->layoutIfNeeded();
    ovra::test::expectNearRect(first->frame(), c.first, std::string(c.name) + ": first");
    ovra::test::expectNearRect(second->frame(), c.second, std::string(c.name) + ": second");
    ovra::test::expectNearRect(parent->frame(), {{10, 20}, {100, 200}},
                               std::string(c.name) + ": the parent stays");
  }
}

// The child keeps translating its mask into constraints by default, so the six pins do not move it
// from {5, 5, 10, 10}.
TEST(NSLayoutConstraint, ViewThatTranslatesItsMaskKeepsItsFrame) {
  const auto parent = std::make_shared<UIView>(CGRect{{0, 0}, {100, 100}});
  const auto child = std::make_shared<UIView>(CGRect{{5, 5}, {10, 10}});
  parent->addSubview(child);
  NSLayoutConstraint::activate(pinned(*child, *parent));
  parent->layoutIfNeeded();
  EXPECT_EQ(child->frame(), (CGRect{{5, 5}, {10, 10}}));
}

// Activated constraints are recorded on the view that holds both constrained views, here first,
// and listed in activation order.
TEST(NSLayoutConstraint, MovingAViewDropsItsConstraintsButReaddingKeepsThem) {
  const auto first = std::make_shared<UIView>(CGRect{{0, 0}, {100, 100}});
  const auto second = std::make_shared<UIView>(CGRect{{0, 0}, {50, 60}});
  const auto child = std::make_shared<UIView>();
  child->setTranslatesAutoresizingMaskIntoConstraints(false);
  first->addSubview(child);
  const auto constraints = pinned(*child, *first);
  NSLayoutConstraint::activate(constraints);
  EXPECT_EQ(first->constraints(), constraints);
  for (const auto& constraint : constraints) EXPECT_TRUE(constraint->isActive());

  first->addSubview(child);  // to the top of the same parent: constraints stay
  EXPECT_EQ(first->constraints().size(), 6u);

  // Moving to another parent removes the constraints from first and leaves every one of them
  // inactive.
  second->addSubview(child);
  EXPECT_TRUE(first->constraints().empty());
  for (const auto& constraint : constraints) EXPECT_FALSE(constraint->isActive());
  NSLayoutConstraint::activate(pinned(*child, *second));
  second->layoutIfNeeded();
  // The new pins fit the child to second's bounds: 50 by 60 at the origin.
  EXPECT_EQ(child->frame(), (CGRect{{0, 0}, {50, 60}}));

  // Deactivation removes the constraints from the view that recorded them.
  NSLayoutConstraint::deactivate(second->constraints());
  EXPECT_TRUE(second->constraints().empty());
}

// Neither view lies in the other's tree, so no view can hold the constraint and activation stops
// the process.
TEST(NSLayoutConstraintDeathTest, ViewsWithoutACommonAncestorCannotBeConstrained) {
  const auto lonely = std::make_shared<UIView>();
  const auto other = std::make_shared<UIView>();
  EXPECT_DEATH(NSLayoutConstraint::activate({lonely->topAnchor().constraint(other->topAnchor())}),
               "Fatal error: .*no common ancestor");
}

// Only views inside a window are tied to the main thread. Changing such a view's frame from
// another thread stops the process, and a window cannot even be created off the main thread.
TEST(UIViewDeathTest, ViewInsideAWindowBelongsToTheMainThread) {
  EXPECT_DEATH(
      {
        const auto window = std::make_shared<UIWindow>(CGRect{{0, 0}, {10, 10}});
        const auto view = std::make_shared<UIView>();
        window->addSubview(view);
        std::thread([&] { view->setFrame({{0, 0}, {1, 1}}); }).join();
      },
      "Fatal error: UIView.setFrame on a view inside a window must be used from the main thread only");
  EXPECT_DEATH(std::thread([] {
                 UIWindow window({{0, 0}, {1, 1}});
               }).join(),
               "Fatal error: UIWindow must be used from the main thread only");
}

// A view's window is found through its superviews, so taking the parent out of the window takes
// the child with it. After that, both may be laid out and transformed on any thread.
TEST(UIView, ViewOutsideEveryWindowWorksOnAnyThread) {
  const auto window = std::make_shared<UIWindow>(CGRect{{0, 0}, {10, 10}});
  const auto parent = std::make_shared<UIView>(CGRect{{0, 0}, {40, 30}});
  const auto child = std::make_shared<UIView>();
  window->addSubview(parent);
  EXPECT_EQ(child->window(), nullptr);
  parent->addSubview(child);
  EXPECT_EQ(child->window(), window);
  parent->removeFromSuperview();  // out of the window again, with its subtree
  EXPECT_EQ(child->window(), nullptr);
  std::thread([&] {
    child->setTranslatesAutoresizingMaskIntoConstraints(false);
    NSLayoutConstraint::activate(pinned(*child, *parent));
    parent->layoutIfNeeded();
    child->setTransform(CGAffineTransform::rotation(pi / 2));
  }).join();
  // The child is pinned to the parent's 40 by 30 bounds, so its centre is (20, 15). A quarter turn
  // makes it 30 by 40 about that centre, so the origin is (20 - 15, 15 - 20) = (5, -5).
  ovra::test::expectNearRect(child->frame(), {{5, -5}, {30, 40}}, "laid out and turned on another thread");
}

}  // namespace
}  // namespace uikit
