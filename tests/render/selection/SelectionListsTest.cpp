/*
 * Checks how selection effects are stacked, drawn and removed, first on the two list classes
 * directly and then through the message listener that feeds a list. The list tests run scripts of
 * adds and clears and compare the names and hold counts left after each step. The listener tests
 * send messages over a bus to one entity and look at the list afterwards. A new effect for an
 * entity raises the holds of those it already has, and a plain clear lowers them again, so
 * requests are undone newest first.
 */
#include "SelectionDoubles.h"

#include "messages/EntityMessages.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "render/scene/ActiveCameraHolder.h"
#include "render/selection/SelectionEffectList.h"
#include "render/selection/SelectionEffects.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using selection_test::SelectionWorld;

// An effect that notes its draws, freezes and end in a shared journal.
class JournalEffect final : public SelectionEffect {
public:
    JournalEffect(uint32_t target, std::string name, std::vector<std::string>* journal)
        : SelectionEffect(target), m_name(std::move(name)), m_journal(journal) {}
    // The destructor writes to the journal too, so the journal has to outlive the list that owns
    // the effect.
    ~JournalEffect() override { m_journal->push_back("gone " + m_name); }
    void Draw(uint32_t frameKey, IRALDevice* /*device*/, RenderCamera* /*camera*/) override {
        m_journal->push_back("draw " + m_name + " " + std::to_string(frameKey));
    }
    void Freeze() override { m_journal->push_back("freeze " + m_name); }
    void Unfreeze() override { m_journal->push_back("thaw " + m_name); }

private:
    std::string m_name;
    // Not owned; the test that makes the effect keeps the vector alive.
    std::vector<std::string>* m_journal;
};

// What a list holds, for either kind, after each step of a script: the effects' names with
// their hold counts.
struct Step {
    // kAdd goes to the single list or to the plain half of a dual one. kAddSelected reaches the
    // selected half and has a meaning in dual scripts only. kClear and kForce both call RemoveFor,
    // with force false and true.
    enum Kind { kAdd, kAddSelected, kClear, kForce } kind;
    uint32_t id;
    // The effects as name:holds in list order, separated by spaces. Dual scripts put the selected
    // effects before a bar and the plain ones after it, so "| e0:1" means that nothing is
    // selected.
    const char* expect;
};

// Looks each effect up with at(), which throws for one the test did not register, so an unexpected
// pointer in a list fails the test. An empty list gives an empty string.
std::string Holdings(const std::vector<SelectionEffect*>& effects,
                     const std::map<SelectionEffect*, std::string>& names) {
    std::string out;
    for (SelectionEffect* effect : effects) {
        out += (out.empty() ? "" : " ") + names.at(effect) + ":" +
               std::to_string(effect->GetHoldCount());
    }
    return out;
}

// A new effect starts with one hold, and RetainFor adds one to the effects already there for the
// same entity. A non-forced clear takes one hold from each of them and drops those that reach
// zero; a forced clear ignores the count.
TEST(SelectionEffectListTest, RequestsStackAndClearsUndoThemOneAtATime) {
    struct Script {
        const char* what;
        bool dual;
        std::vector<Step> steps;
    };
    // In the first script e0 goes from 1 to 2 when e1 arrives with 1. The first clear leaves e0 at
    // 1 and drops e1, and the second empties the list. In the dual scripts a clear touches the
    // plain effects only when the entity has no selected one: "e1:1 | e0:2" becomes "| e0:2", with
    // e0 keeping both holds. A forced clear follows the same order, so two are needed to empty
    // both halves.
    const Script scripts[] = {
        {"two adds, then non-forced clears",
         false,
         {{Step::kAdd, 1, "e0:1"},
          {Step::kAdd, 1, "e0:2 e1:1"},
          {Step::kClear, 1, "e0:1"},
          {Step::kClear, 1, ""}}},
        {"a forced clear removes every effect of the entity only",
         false,
         {{Step::kAdd, 1, "e0:1"},
          {Step::kAdd, 2, "e0:1 e1:1"},
          {Step::kAdd, 1, "e0:2 e1:1 e2:1"},
          {Step::kForce, 1, "e1:1"},
          {Step::kClear, 3, "e1:1"}}},
        {"dual: plain first, selected second",
         true,
         {{Step::kAdd, 1, "| e0:1"},
          {Step::kAddSelected, 1, "e1:1 | e0:2"},
          {Step::kClear, 1, "| e0:2"},
          {Step::kClear, 1, "| e0:1"},
          {Step::kClear, 1, "| "}}},
        {"dual: selected effects take the holds first",
         true,
         {{Step::kAddSelected, 1, "e0:1 | "},
          {Step::kAdd, 1, "e0:2 | e1:1"},
          {Step::kClear, 1, "e0:1 | e1:1"},
          {Step::kForce, 1, "| e1:1"},
          {Step::kForce, 1, "| "}}},
    };
    for (const Script& script : scripts) {
        // The journal is declared ahead of the lists so that it is destroyed after them; effects
        // still held at the end of a script write to it as they go.
        std::vector<std::string> journal;
        std::map<SelectionEffect*, std::string> names;
        SelectionEffectList single(nullptr);
        DualSelectionEffectList dual(nullptr);
        int made = 0;
        for (const Step& step : script.steps) {
            if (step.kind == Step::kAdd || step.kind == Step::kAddSelected) {
                auto effect =
                    std::make_unique<JournalEffect>(step.id, "e" + std::to_string(made), &journal);
                // The name is stored before the effect is moved into a list. Entries of destroyed
                // effects stay in the map but are not looked up, and an address used again simply
                // gets its new name.
                names[effect.get()] = "e" + std::to_string(made++);
                if (script.dual) {
                    // The retain has to come before the add. In the other order the new effect
                    // would be retained as well and start with two holds.
                    dual.RetainFor(step.id);
                    dual.Add(std::move(effect), step.kind == Step::kAddSelected);
                } else {
                    single.RetainFor(step.id);
                    single.Add(std::move(effect));
                }
            } else {
                const bool force = step.kind == Step::kForce;
                script.dual ? dual.RemoveFor(step.id, force) : single.RemoveFor(step.id, force);
            }
            std::vector<SelectionEffect*> plain;
            SelectionEffectList& list = script.dual ? dual.GetPlain() : single;
            for (size_t i = 0; i < list.GetCount(); ++i) {
                plain.push_back(list.GetEffect(i));
            }
            std::string held = Holdings(plain, names);
            if (script.dual) {
                std::vector<SelectionEffect*> selected;
                for (size_t i = 0; i < dual.SelectedCount(); ++i) {
                    selected.push_back(dual.GetSelected(i));
                }
                // With nothing selected the left part is empty, so the bar is written without a
                // space before it, as the expected strings have it.
                held = Holdings(selected, names) + (selected.empty() ? "| " : " | ") + held;
            }
            EXPECT_EQ(held, step.expect) << script.what;
        }
    }
}

TEST(SelectionEffectListTest, RemovalAnswersAndDrawingOrder) {
    std::vector<std::string> journal;
    // The list takes the counter's address, and its value reaches Draw as the frame key, which is
    // the 9 in the journal.
    uint32_t frame = 9;
    DualSelectionEffectList dual(&frame);
    dual.Add(std::make_unique<JournalEffect>(1, "plain", &journal), false);
    dual.Add(std::make_unique<JournalEffect>(2, "chosen", &journal), true);
    dual.DrawAll(nullptr, nullptr);
    // The selected effect is drawn first although it was added second.
    EXPECT_EQ(journal, (std::vector<std::string>{"draw chosen 9", "draw plain 9"}));
    EXPECT_FALSE(dual.RemoveFor(3, true)) << "no effect for the id";
    EXPECT_TRUE(dual.RemoveFor(1, false));
    // Drops the draws and the end of "plain", which went with its last hold, so that what follows
    // comes from Clear alone.
    journal.clear();
    dual.Clear();
    EXPECT_EQ(journal, (std::vector<std::string>{"gone chosen"}));
    EXPECT_EQ(dual.SelectedCount() + dual.GetPlain().GetCount(), 0u);
}

// The listener over the world's entity 42, with a camera holder of its own.
class ListenerTest : public ::testing::Test, public SelectionWorld {
protected:
    ListenerTest()
        : holder(&clock), highlight(services),
          listener(&bus, nullptr, &highlight, nullptr, &holder, &entities, &list) {
        AddMaterial(new scene_test::RecordingMaterial(&log, "a", nullptr, false));
    }
    // The message is held by a counted pointer while the bus delivers it, and is let go when this
    // returns.
    void Send(int32_t type, const KRIntrusivePointer<KRPropertyMap>& map) {
        KRIntrusivePointer<KRMessage> message(new KRPropertyMapMessage(type, map.Get()));
        bus.Send(message.Get());
    }
    void Add(const char* type = "Highlight") { Send(MsgType::AddSelectionGraphic, Map(type)); }
    // Has three cases: null leaves ForceClear out of the map altogether, while a pointer sends the
    // value it points to. A missing key and an explicit false behave differently.
    void Clear(const bool* force) {
        auto map = Map(nullptr);
        if (force != nullptr) {
            KRPropertyMap::SetBool(*map, StringToken("ForceClear"), *force);
        }
        Send(MsgType::ClearSelectionGraphics, map);
    }

    // Declaration order matters here: the listener is given the addresses of the three members
    // before it, so it is built last and destroyed first. The clock, bus and services come from
    // the SelectionWorld base, which is ready before any of these.
    ActiveCameraHolder holder;
    SelectionHighlight highlight;
    SelectionEffectList list{&frame};
    SelectionGraphicListener listener;
};

TEST_F(ListenerTest, ClearsStackAsTheRequestsDid) {
    const bool no = false;
    Add();
    // Kept to tell the two effects apart later. It has two holds after the second Add and the
    // newer effect has one, so a single clear removes the newer one.
    SelectionEffect* first = list.GetEffect(0);
    Add();
    ASSERT_EQ(list.GetCount(), 2u);
    Clear(&no);
    ASSERT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(list.GetEffect(0), first) << "the newest effect goes first";
    Clear(&no);
    EXPECT_EQ(list.GetCount(), 0u);

    Add();
    Add();
    // The two effects have two holds and one, so a clear by holds would have left the first
    // behind.
    Clear(nullptr);
    EXPECT_EQ(list.GetCount(), 0u) << "without ForceClear every effect goes";
    Clear(nullptr);
    EXPECT_EQ(list.GetCount(), 0u);
}

TEST_F(ListenerTest, RequestsThatMakeNoEffectLeaveTheListAlone) {
    Add();
    auto stranger = Map("Highlight");
    // Replaces the entity's id in the map with 7, for which the test expects no effect.
    KRPropertyMap::SetUnsignedIntValue(*stranger, StringToken("GUID"), 7);
    Send(MsgType::AddSelectionGraphic, stranger);
    Add("NoSuchType");
    // The type is a valid one here, but the model name "None" gives it no marker to show, so no
    // effect comes of it.
    auto noMarker = Map("IndicateEntity");
    KRPropertyMap::SetStringToken(*noMarker, StringToken("ModelName"), StringToken("None"));
    Send(MsgType::AddSelectionGraphic, noMarker);
    ASSERT_EQ(list.GetCount(), 1u);
    // A hold raised for a failed request would have no effect of its own to match it, and one
    // later clear would then leave this effect in place.
    EXPECT_EQ(list.GetEffect(0)->GetHoldCount(), 1) << "failed requests raise no holds";
}

TEST_F(ListenerTest, EntityLeavingAndRemoveAllEmptyTheList) {
    Add();
    Add();
    // Two effects are stacked, and the entity's removal takes both at once, whatever their holds.
    KRIntrusivePointer<KRMessage> removed(
        new EntityHandleMessage(MsgType::EntityRemovedFromWorld, entity->Handle()));
    bus.Send(removed.Get());
    EXPECT_EQ(list.GetCount(), 0u);

    Add();
    KRIntrusivePointer<KRMessage> all(new KRMessage(MsgType::RemoveAllEntitySelectionGraphics));
    bus.Send(all.Get());
    EXPECT_EQ(list.GetCount(), 0u);
    // Read after the list is emptied, so that submissions made earlier do not count.
    const int before = model->shared->submissions;
    KRIntrusivePointer<KRMessage> render(new KRMessage(MsgType::RenderSelectionGraphics));
    bus.Send(render.Get());
    EXPECT_EQ(model->shared->submissions, before) << "nothing left to draw";
}

TEST_F(ListenerTest, RenderDrawsWithTheHoldersCamera) {
    auto map = Map("IndicateEntity");
    auto* marker = new selection_test::ScriptedModel();
    // The model has to be registered under its name before the add message, which refers to it by
    // that name. The map's counted pointer keeps the raw marker pointer valid for the check at the
    // end.
    resources.models["Objects/Marker"] = KRIntrusivePointer<RenderModel>(marker);
    KRPropertyMap::SetStringToken(*map, StringToken("ModelName"), StringToken("Objects/Marker"));
    Send(MsgType::AddSelectionGraphic, map);
    ASSERT_EQ(list.GetCount(), 1u);
    KRIntrusivePointer<KRMessage> render(new KRMessage(MsgType::RenderSelectionGraphics));
    bus.Send(render.Get());
    EXPECT_EQ(marker->shared->submissions, 1);
}

} // namespace
