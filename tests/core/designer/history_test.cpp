/*
 * Checks how the editor records snapshots and what undo and redo bring back. The opening state is
 * the first entry and the floor for undo, so the number of steps is one less than the number of
 * entries. Entries come from save_state, from a timer after opening and from a timer after nudges;
 * a change made without one is lost when undo or redo loads an entry. The template's id and name
 * stand outside the snapshots.
 */
#include <gtest/gtest.h>

#include "core/designer/editor_model.h"

using namespace mirvalto;
using namespace mirvalto::designer;
using std::chrono::milliseconds;

namespace {

Value stored_template() {
    return Value{{"id", "shop"},
                 {"name", "فروشگاه"},
                 {"config",
                  {{"page", {{"size", "A4"}}},
                   {"decorations", {{{"type", "rect"}, {"position", {{"x", 10}, {"y", 10}}}}}},
                   {"fields", {{{"id", "price"}, {"label", "قیمت"}}}},
                   {"editor", {{"guides", {{{"id", 3}, {"orientation", "h"}, {"position", 100}}}}}}}}};
}

// The clock is declared before the editor because members are built in that order and the editor's
// constructor is given the clock.
struct Opened {
    ManualClock clock;
    DesignerEditor editor;
    explicit Opened(const Value& record) : editor(DesignerDocument(record), clock) {}
    // Moves the clock first and then ticks, so timers that fall due within the wait run at its
    // end.
    void wait(int ms) {
        clock.advance(milliseconds(ms));
        editor.tick();
    }
    // Adding through the document takes no snapshot, so save_state makes the addition an undo step
    // of its own.
    ElementId add_rect(double x) {
        const ElementId id = editor.document().add_decoration(Value{{"type", "rect"}, {"position", {{"x", x}, {"y", 0}}}});
        editor.save_state("add_shape");
        return id;
    }
};

}  // namespace

TEST(History, UndoStopsAtTheOpeningStateOfAStoredTemplate) {
    Opened o(stored_template());
    o.wait(99);
    EXPECT_EQ(o.editor.history().size(), 0u);  // the first snapshot waits 100 ms
    o.wait(1);
    ASSERT_EQ(o.editor.history().size(), 1u);
    EXPECT_EQ(o.editor.history().entries()[0].action, "initial");

    EXPECT_FALSE(o.editor.can_undo());
    EXPECT_FALSE(o.editor.undo().any());
    // The page keeps what it opened with, and so does the record a save writes.
    const Value saved = o.editor.collect();
    EXPECT_EQ(saved["config"]["decorations"].size(), 1u);
    EXPECT_EQ(saved["config"]["fields"].size(), 1u);
    EXPECT_EQ(saved["config"]["editor"]["guides"].size(), 1u);
}

TEST(History, SixtyEditsKeepFiftyAndUndoEndsAtTheOldestKept) {
    Opened o(DesignerDocument().record());
    o.wait(100);
    for (int i = 1; i <= 60; ++i) o.add_rect(i);
    // The opening state and 60 edits make 61 entries. Keeping 50 drops the oldest 11, which are
    // the opening state and edits 1 to 10, and 50 entries leave 49 steps back.
    EXPECT_EQ(o.editor.history().size(), 50u);
    int undone = 0;
    for (int i = 0; i < 60; ++i)
        if (o.editor.undo().any()) ++undone;
    EXPECT_EQ(undone, 49);
    // The oldest kept snapshot holds the rectangles of edits 1 to 11.
    EXPECT_EQ(o.editor.document().decorations().size(), 11u);
    EXPECT_TRUE(o.editor.redo().any());
    EXPECT_EQ(o.editor.document().decorations().size(), 12u);
}

TEST(History, AnEditBeforeTheFirstSnapshotKeepsTheOpeningStateUndoable) {
    Opened o(stored_template());
    o.add_rect(50);  // before the 100 ms timer
    ASSERT_EQ(o.editor.history().size(), 2u);
    EXPECT_EQ(o.editor.history().entries()[0].action, "initial");
    EXPECT_TRUE(o.editor.undo().any());
    // The rectangle was already in the document when save_state ran, yet undo removes it. The
    // "initial" entry therefore has to hold the state from opening, not the one found at the first
    // save.
    EXPECT_EQ(o.editor.document().decorations().size(), 1u);
    o.wait(200);  // the timer no longer adds anything
    EXPECT_EQ(o.editor.history().size(), 2u);
}

TEST(History, UndoPutsBackThePageAndDropsUnsnapshottedChanges) {
    Opened o(DesignerDocument().record());
    o.wait(100);
    const ElementId a = o.add_rect(1);
    // No snapshot follows this change, so the single undo goes from the added rectangle to the
    // opening state and takes back both the A3 page and the rectangle.
    o.editor.set_page_setting("size", "A3");
    Redraw r = o.editor.undo();
    EXPECT_TRUE(r.has(RedrawPageSettings));  // the section shows the restored page
    EXPECT_TRUE(r.has(RedrawFieldList));
    EXPECT_EQ(o.editor.document().record()["config"]["page"]["size"], "A4");
    EXPECT_EQ(o.editor.document().find(a), nullptr);

    // Layer moves take no snapshot: undo restores the order of the snapshot.
    o.editor.redo();
    const ElementId b = o.add_rect(2);
    // This puts a above b. The undo and redo that follow load the entry saved when b was added,
    // which has a at index 0 and b at index 1.
    o.editor.document().restack(a, +1);
    o.editor.undo();
    EXPECT_EQ(o.editor.document().decorations().size(), 1u);
    o.editor.redo();
    EXPECT_EQ(o.editor.document().index_of(b), 1u);  // B on top again, the move lost
}

TEST(History, NewEditAfterUndoDropsRedoAndIdentityIsNotPartOfSnapshots) {
    Opened o(stored_template());
    o.wait(100);
    o.add_rect(1);
    o.add_rect(2);
    o.editor.undo();
    o.editor.undo();
    // Two undone entries lie ahead at this point, and the new edit replaces both.
    o.add_rect(3);
    EXPECT_FALSE(o.editor.can_redo());
    EXPECT_FALSE(o.editor.redo().any());

    o.editor.set_identity("renamed", "نام تازه");
    // The step taken back is the third rectangle; the new id and name stay, although they were set
    // after it.
    o.editor.undo();
    EXPECT_EQ(o.editor.document().text("id"), "renamed");
    EXPECT_EQ(o.editor.document().text("name"), "نام تازه");
}

TEST(History, ARunOfNudgesIsOneStepTakenAfterTheLastKey) {
    Opened o(stored_template());
    o.wait(100);
    const ElementId rect = o.editor.document().decoration_at(0);
    o.editor.select(rect);
    for (int i = 0; i < 3; ++i) {
        o.editor.on_key(KeyInput{39, 0, "Right", false, false});
        o.wait(300);
    }
    // By now 900 ms have passed since the first key but 300 ms since the last, and there is still
    // no new entry. Each key therefore starts the wait again, and the entry comes by 400 ms after
    // the last one.
    EXPECT_EQ(o.editor.history().size(), 1u);
    o.wait(100);
    ASSERT_EQ(o.editor.history().size(), 2u);
    EXPECT_EQ(o.editor.history().entries()[1].action, "nudge");
    EXPECT_EQ((*o.editor.document().find(rect))["position"]["x"], 13.0);
    // Shift moves ten points.
    o.editor.on_key(KeyInput{40, 0, "Down", false, true});
    EXPECT_EQ((*o.editor.document().find(rect))["position"]["y"], 20.0);
    // The Down key left a nudge snapshot waiting; cleanup drops it, so no timer remains due.
    o.editor.cleanup();
    EXPECT_EQ(o.editor.next_timer_due(), std::nullopt);
}
