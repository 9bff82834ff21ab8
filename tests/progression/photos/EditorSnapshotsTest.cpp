/*
 * Checks how editor snapshots are framed by camera messages, kept in numbered places, and refused
 * without a device. RecordingRenderer replaces the drawing and CameraEars listens on the message
 * manager; in the mode test both write to one log, which shows the order of switch, render and
 * revert. The last test runs SnapshotRenderer itself.
 */
#include "progression/editor/EditorSnapshots.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Picture final : public KRURefCounted {};

// Records the sizes asked for; fails while told to.
class RecordingRenderer final : public SnapshotRenderer {
public:
    // The null pointers are not used, because Render is overridden and does not call the base.
    RecordingRenderer() : SnapshotRenderer(nullptr, nullptr, nullptr) {}
    KRIntrusivePointer<KRURefCounted> Render(uint32_t width, uint32_t height) override {
        // Noted before the failure check, so a render that fails still shows up in the sizes.
        sizes.push_back(std::to_string(width) + "x" + std::to_string(height));
        if (log != nullptr) {
            log->push_back("render");
        }
        return fail ? nullptr : KRIntrusivePointer<KRURefCounted>(new Picture());
    }
    std::vector<std::string> sizes;
    // Borrowed from the camera, which the test declares before the renderer and which therefore
    // outlives it.
    std::vector<std::string>* log = nullptr;
    bool fail = false;
};

// What the camera hears, in order, with the framing's sizes.
class CameraEars final : public KRUListener {
public:
    explicit CameraEars(KRMessageManager* manager) : KRUListener(manager) {
        manager->Subscribe(MsgType::SwitchToSnapshotThumbnailMode, this);
        manager->Subscribe(MsgType::RevertFromSnapshotMode, this);
    }
    void OnMessage(KRMessage* message) override {
        if (message->GetTypeId() == MsgType::RevertFromSnapshotMode) {
            log.push_back("revert");
            return;
        }
        std::string line = "switch";
        const KRPropertyMap* sizes = message->IsPropertyMapMessage()
                                         ? static_cast<KRPropertyMapMessage*>(message)->GetPayload()
                                         : nullptr;
        for (const char* key : {"MinimumSize", "MaximumSize", "CurrentSize"}) {
            // A size missing from the message stays at -1 and is logged as "-1.0", so it cannot
            // pass for a real one.
            float value = -1.0f;
            if (sizes != nullptr) {
                KRPropertyMap::GetFloat(*sizes, StringToken(key), value);
            }
            // Four characters of the text are kept: 0.5 is "0.500000" and becomes "0.50".
            line += " " + std::to_string(value).substr(0, 4);
        }
        log.push_back(line);
    }
    std::vector<std::string> log;
};

TEST(EditorSnapshotModeTest, CameraIsFramedAroundEverySnapshotEvenWhenItFails) {
    KRMessageManager manager;
    CameraEars camera(&manager);
    RecordingRenderer renderer;
    renderer.log = &camera.log;
    EditorSnapshotMode mode(&renderer, &manager);

    KRPropertyMap plain;
    EXPECT_NE(mode.RenderThumbnail(plain), nullptr);
    // Without size keys every size is 1.
    EXPECT_EQ(camera.log, (std::vector<std::string>{"switch 1.00 1.00 1.00", "render", "revert"}));

    // The adult minimum of 2.0 is there to be ignored: for a baby the limits come from the baby
    // keys, and the current size from EntityScale.
    KRPropertyMap baby;
    KRPropertyMap::SetBool(baby, StringToken("IsBabyAnimal"), true);
    KRPropertyMap::SetFloat(baby, StringToken("BabyAnimalMinScale"), 0.5f);
    KRPropertyMap::SetFloat(baby, StringToken("BabyAnimalMaxScale"), 0.75f);
    KRPropertyMap::SetFloat(baby, StringToken("AdultAnimalMinScale"), 2.0f);
    KRPropertyMap::SetFloat(baby, StringToken("EntityScale"), 0.6f);
    camera.log.clear();
    // The revert has to follow a failed render too, or the camera would be left in snapshot mode.
    renderer.fail = true;
    EXPECT_EQ(mode.RenderLargeThumbnail(baby), nullptr);
    EXPECT_EQ(camera.log, (std::vector<std::string>{"switch 0.50 0.75 0.60", "render", "revert"}));

    renderer.fail = false;
    mode.Snapshot(plain, 7);
    // The middle entry is the large render that failed; Snapshot asks for the large size as well.
    EXPECT_EQ(renderer.sizes, (std::vector<std::string>{"128x128", "256x256", "256x256"}));
}

TEST(EditorThumbnailSetTest, PlacesAreEmptyUntilRenderedAndIndicesOutsideRenderNothing) {
    RecordingRenderer renderer;
    EditorThumbnailSet set(&renderer);
    set.Reset(5);
    EXPECT_FALSE(set.HasThumbnail(4));
    set.RenderThumbnail(4);
    EXPECT_TRUE(set.HasThumbnail(4));
    EXPECT_EQ(set.GetThumbnail(4), set.GetAt(4));
    EXPECT_FALSE(set.HasThumbnail(3));
    // With five places, 5 is the first index outside. The largest 32-bit value would wrap to 0 if
    // a check added 1 to it.
    set.RenderThumbnail(5);
    set.RenderThumbnail(0xffffffffu);
    EXPECT_EQ(renderer.sizes, (std::vector<std::string>{"128x128"}));
    EXPECT_EQ(set.GetAt(5), nullptr);
    EXPECT_EQ(set.GetCount(), 5u);
    // A failed render leaves the place empty.
    renderer.fail = true;
    // This place held a picture from the first render; a failure replaces it with nothing instead
    // of keeping the old one.
    set.RenderThumbnail(4);
    EXPECT_FALSE(set.HasThumbnail(4));
    set.Reset(2);
    EXPECT_EQ(set.GetCount(), 2u);
    set.Clear();
    EXPECT_EQ(set.GetAt(0), nullptr);
}

// Both calls must notice the missing device themselves and return null.
TEST(SnapshotRendererTest, WithoutADeviceThereIsNoPicture) {
    SnapshotRenderer renderer(nullptr, nullptr, nullptr);
    EXPECT_EQ(renderer.Render(128, 128), nullptr);
    EXPECT_EQ(renderer.Capture(320, 240), nullptr);
}

} // namespace
