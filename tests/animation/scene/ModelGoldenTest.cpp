/*
 * Turns two asset containers into render models, draws them through the render device without a
 * visible window and compares the presented frame with a stored picture. LoadModel runs the
 * importer with helper services that supply next to nothing, so the result rests on the
 * container's own data. The fixture owns the window, the device and a set of stages that record
 * submissions; Draw lets a model submit itself and then replays what the first stage recorded.
 * Camera, light and render states are set once, before the first Draw, and hold for both models.
 * The frame can be compared only after the scene has ended and been presented.
 */
#include "animation/scene/HkxSceneImporter.h"
#include "animation/scene/MeshRenderModel.h"
#include "core/math/Matrix44.h"
#include "core/platform/KRPlatform.h"
#include "physics/scene/SceneBounds.h"
#include "platform/asset/AssetFile.h"
#include "platform/behavior/anim/Pose.h"
#include "platform/behavior/anim/Skeleton.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Texture.h"
#include "platform/gpu/raster/RasterTypes.h"
#include "platform/os/Window.h"
#include "properties/rules/IPropertyOperatorFactory.h"
#include "render/ral/d3d/RALDeviceD3D.h"
#include "render/scene/IMaterialSource.h"
#include "render/scene/QueueStage.h"
#include "render/scene/RenderMaterial.h"
#include "render/scene/SceneObjects.h"
#include "resources/database/KitAssetLoaders.h"

#include "ByteVectorStream.h"
#include "GoldenImage.h"

#include <gtest/gtest.h>

#include <png.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// The sample rock and the sample animal's body, imported from the committed data as the game
// imports them and drawn on the CPU device, against fixtures/models_rock_animal.png within the
// tolerance of GoldenImage.h (AMV_UPDATE_GOLDENS=1 writes it again).

namespace {

namespace asset = amv::asset;

// Window, back buffer, aspect ratio and comparison share this size, so changing it calls for a new
// golden.
constexpr uint32_t kGoldenWidth = 192;
constexpr uint32_t kGoldenHeight = 144;

// The fixtures folder lies four levels below the root. The ".." steps are folded in the text
// alone, without looking at the disk, so a path to a missing file still comes back and fails where
// it is opened.
std::string RepositoryPath(const std::string& relative) {
    return (std::filesystem::path(std::string(AMV_TEST_FIXTURES) + "/../../../..") / relative)
        .lexically_normal()
        .string();
}

// A file that cannot be opened gives an empty vector, not an error; the failure shows later, when
// the content is parsed.
std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Answers null for every section, so no bounds reach the importer from here.
class NoBounds final : public SectionBoundsProvider {
public:
    std::unique_ptr<BoundingVolumeSet> GetSectionBounds(const asset::AssetFile& /*file*/,
                                                        uint32_t /*mesh*/,
                                                        int32_t /*section*/) override {
        return nullptr;
    }
};

// Declines every node, leaving the nodes to the importer's own handling.
class NothingClaimed final : public SceneNodeHandler {
public:
    bool Claim(const std::vector<amv::asset::Record>& /*nodes*/, uint32_t /*root*/,
               uint32_t /*node*/, ModelMesh& /*instance*/) override {
        return false;
    }
};

class NoRolloverOperators final : public IPropertyOperatorFactory {
public:
    TransformModifier* Create(int32_t /*type*/, const float* /*speed*/) override { return nullptr; }
};

// Finds no material under any name, so what the importer gets comes from PlainDefaults. The colour
// and texture seen in the picture are set by Draw from the DataModel instead.
class NoMaterials final : public IMaterialSource {
public:
    KRIntrusivePointer<IRenderMaterial> RequestMaterial(const char* /*name*/) override {
        return {};
    }
};

// Makes a new material on each call, so sections do not share one through this class.
class PlainDefaults final : public ModelMaterialDefaults {
public:
    KRIntrusivePointer<IRenderMaterial> MakeDefault() override {
        return KRIntrusivePointer<IRenderMaterial>(
            new RenderMaterial(UnicodeStringToken(u"default"), nullptr, nullptr));
    }
    ITextureResource* MissingTexture() override { return nullptr; }
};

// Records submissions in their order and draws nothing. Draw replays them within the call that
// submitted them, so what their world and renderable point to need not last longer than that.
class CollectingStage final : public QueueStage {
public:
    CollectingStage() : QueueStage(nullptr, nullptr) {}
    void Submit(const QueueSubmission& submission) override { items.push_back(submission); }
    std::vector<QueueSubmission> items;
};

// A model read from the data: its container, its render model, its material's colour and
// texture, and what the importer refused.
struct DataModel {
    KRIntrusivePointer<HkxContainerResource> container;
    // Stays null when the container fails to load, which the test asserts on before it draws.
    KRIntrusivePointer<MeshRenderModel> model;
    std::vector<float> colour;
    std::string texture;
    std::vector<std::string> refusals;
};

DataModel LoadModel(const std::string& folder, const std::string& name) {
    DataModel out;
    const std::string resource = folder + "/" + name;
    // The file sits in a "Retail" folder that the resource name leaves out:
    // "Objects/SampleRock/SampleRock" is read from
    // data/data/Retail/Objects/SampleRock/Retail/SampleRock.hkx.
    ByteVectorStream stream(
        FileBytes(RepositoryPath("data/data/Retail/" + folder + "/Retail/" + name + ".hkx")));
    // The name is widened one char at a time, which is right for ASCII names alone.
    out.container = KRIntrusivePointer<HkxContainerResource>(new HkxContainerResource(
        UnicodeStringToken(std::u16string(resource.begin(), resource.end()).c_str())));
    if (!out.container->Load(stream)) {
        return out;
    }
    // The first material in the file speaks for the whole model: Draw uses one colour and at most
    // one texture for all its parts. Without a material both stay empty and the model is drawn
    // white.
    const asset::Object* material = out.container->GetFile().FindFirst(asset::kMaterialKind);
    if (material != nullptr) {
        out.colour = material->payload.F32s("colour");
        out.texture = material->payload.String("texture");
    }
    // The services are declared ahead of the importer so that they outlive it. They end with this
    // call, while the model goes on.
    NoBounds bounds;
    NoRolloverOperators rollovers;
    NothingClaimed nodes;
    NoMaterials materials;
    PlainDefaults defaults;
    HkxSceneImporter importer(bounds, rollovers, nodes, materials, defaults, nullptr);
    out.model =
        KRIntrusivePointer<MeshRenderModel>(new MeshRenderModel(UnicodeStringToken(u"golden")));
    // Import fills the model in place; the refusals are read afterwards, because they gather
    // during the import.
    importer.Import(*out.model, std::u16string(resource.begin(), resource.end()), *out.container);
    out.refusals = importer.GetRefusals();
    return out;
}

// The game's right-handed look-at: rows are the axes and the eye's place, as the device's
// row-vector transforms take them; the camera looks down its own -z.
Matrix44 LookAt(const Vector3& eye, const Vector3& at) {
    // Points from the target to the eye, since the camera looks along -z. The two must differ, and
    // the eye must not be straight above or below the target, or the cross product with the y axis
    // has no length to divide by.
    Vector3 back = eye - at;
    back *= 1.0f / std::sqrt(back.LengthSquared());
    Vector3 right = Vector3::Cross({0.0f, 1.0f, 0.0f}, back);
    right *= 1.0f / std::sqrt(right.LengthSquared());
    // The cross product of two perpendicular unit vectors has unit length, so it needs no scaling.
    // In the matrix below each axis runs down a column and the last row holds minus its dot
    // product with the eye, so a row vector times the matrix gives distances along the axes, and
    // the eye itself lands on (0, 0, 0).
    const Vector3 upright = Vector3::Cross(back, right);
    // clang-format off
    const float values[16] = {
        right.x, upright.x, back.x, 0.0f,
        right.y, upright.y, back.y, 0.0f,
        right.z, upright.z, back.z, 0.0f,
        -Vector3::Dot(right, eye), -Vector3::Dot(upright, eye), -Vector3::Dot(back, eye), 1.0f};
    // clang-format on
    return Matrix44(values);
}

// The game's right-handed perspective projection.
Matrix44 Perspective(float fovY, float aspect, float nearZ, float farZ) {
    const float ys = 1.0f / std::tan(fovY * 0.5f);
    // Maps depth to 0 at the near plane and 1 at the far one after division by w, which is -z.
    // With 0.5 and 50, q is about -1.0101: z = -0.5 gives 0, and z = -50 gives 49.5 * 1.0101 / 50
    // = 1.
    const float q = farZ / (nearZ - farZ);
    const float values[16] = {ys / aspect, 0, 0, 0, 0, ys, 0, 0, 0, 0, q, -1, 0, 0, nearZ * q, 0};
    return Matrix44(values);
}

class ModelGoldenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before the window opens, because SDL picks its video driver then; the dummy
        // driver needs no display.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        // The platform is shared by the whole process, so the previous one is kept for TearDown to
        // put back.
        m_previous = GetPlatform();
        SetPlatform(&m_platform);
        // A failed assertion here skips the test body, but TearDown still runs. That is why
        // TearDown checks the texture and the device for null.
        ASSERT_TRUE(m_window.Open("ModelGoldenTest", kGoldenWidth, kGoldenHeight, false));
        RALWindowContext context;
        context.window = m_window.GetSdlWindow();
        m_settings.backBufferWidth = kGoldenWidth;
        m_settings.backBufferHeight = kGoldenHeight;
        m_device = std::make_unique<RALDeviceD3D>();
        ASSERT_EQ(m_device->Init(&context, &m_settings, true), RALStatus::Ok);
        // Every queue gets a stage, so a submission to any of them has somewhere to go, though
        // Draw replays stage 0 alone. The list points at members of this fixture.
        for (int i = 0; i < StageList::kCount; ++i) {
            m_stages.Set(i, &m_stage[i]);
        }
    }
    void TearDown() override {
        // Undone in reverse order: the texture goes before the device that made it, and the device
        // before its window.
        if (m_texture != nullptr) {
            m_texture->Release();
        }
        if (m_device) {
            m_device->Release();
        }
        m_device.reset();
        m_window.Close();
        SetPlatform(m_previous);
    }

    amv::gpu::Device& Native() { return *m_device->GetNativeDevice(); }

    // The PNG beside the model as a texture of one level; null when it cannot be read.
    amv::gpu::Texture* LoadTexture(const std::string& path) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, path.c_str())) {
            return nullptr;
        }
        // Set after the header is read, because that step fills in the file's own format; libpng
        // then converts while reading. Blue, green, red, alpha in bytes is how A8R8G8B8 lies in
        // memory on a little-endian machine.
        image.format = PNG_FORMAT_BGRA;
        // The first factor is widened to size_t so that the product is not computed in 32 bits.
        std::vector<uint8_t> pixels(size_t{image.width} * image.height * 4);
        if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
            return nullptr;
        }
        amv::gpu::Texture* texture = nullptr;
        if (Native().CreateTexture(image.width, image.height, 1, 0, amv::gpu::Format::A8R8G8B8,
                                   amv::gpu::Pool::Managed, &texture) != amv::gpu::Result::Ok) {
            return nullptr;
        }
        amv::gpu::LockedRect locked;
        texture->LockRect(0, locked, nullptr, 0);
        // Copied row by row, because the locked pitch can be wider than the image's width * 4
        // bytes.
        for (uint32_t y = 0; y < image.height; ++y) {
            std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch,
                        pixels.data() + size_t{y} * image.width * 4, size_t{image.width} * 4);
        }
        texture->UnlockRect(0);
        return texture;
    }

    // Submits the model at `world` and draws what the first queue collected, lit, in its
    // material's colour and, when it names one, over its texture.
    void Draw(DataModel& data, const Matrix44& world, amv::anim::Pose* pose) {
        // Without this the second Draw would repeat the first model's parts in the second model's
        // colour.
        for (CollectingStage& stage : m_stage) {
            stage.items.clear();
        }
        // Each Draw counts as a new frame, so no two submissions carry the same number.
        data.model->SubmitToQueues(m_stages, nullptr, world, ++m_frame, pose);
        amv::gpu::Material material;
        // A colour counts only with exactly four floats; otherwise the model is white. The fourth
        // is not used, and alpha is fixed at 1.
        const float* colour = data.colour.size() == 4 ? data.colour.data() : nullptr;
        material.diffuse = {colour ? colour[0] : 1.0f, colour ? colour[1] : 1.0f,
                            colour ? colour[2] : 1.0f, 1.0f};
        material.ambient = material.diffuse;
        Native().SetMaterial(material);
        // The fixture holds a single texture, so the name decides whether it is bound, not which
        // one. Passing null takes off the texture left by an earlier Draw.
        Native().SetTexture(0, data.texture.empty() ? nullptr : m_texture);
        for (const QueueSubmission& item : m_stage[0].items) {
            // The parts can differ in their world transform, so it is set and committed for each
            // before the draw.
            m_device->SetWorldTransform(*item.world);
            m_device->CommitStates();
            item.renderable->Draw(m_device.get());
        }
        // Adds up over the Draw calls, so the test can tell that something was drawn before it
        // trusts the picture.
        m_drawn += m_stage[0].items.size();
    }

    std::unique_ptr<RALDeviceD3D> m_device;
    CollectingStage m_stage[StageList::kCount];
    StageList m_stages;
    amv::gpu::Texture* m_texture = nullptr;
    uint32_t m_frame = 0;
    size_t m_drawn = 0;

private:
    KRPlatform m_platform;
    KRPlatform* m_previous = nullptr;
    amv::os::Window m_window;
    RALDeviceSettings m_settings;
};

TEST_F(ModelGoldenTest, TheRockAndTheAnimalsBodyMatchTheirGolden) {
    DataModel rock = LoadModel("Objects/SampleRock", "SampleRock");
    DataModel animal = LoadModel("Actors/SampleAnimal/Model", "SampleAnimal");
    ASSERT_TRUE(rock.model && animal.model);
    EXPECT_TRUE(rock.refusals.empty());
    EXPECT_TRUE(animal.refusals.empty());
    // Pins the name read from the data before it is used to build the path of the picture.
    ASSERT_EQ(animal.texture, "sampleanimal.png");
    m_texture = LoadTexture(
        RepositoryPath("data/data/Retail/Actors/SampleAnimal/Model/Retail/" + animal.texture));
    ASSERT_NE(m_texture, nullptr);

    ASSERT_TRUE(m_device->BeginScene());
    RALColor sky;
    sky.FromD3DColor(0xff8fb4d8u);
    // Depth is cleared to 1, the value Perspective gives the far plane.
    m_device->Clear(true, true, false, sky, 1.0f, 0);
    m_device->SetViewTransform(LookAt({-3.0f, 1.7f, 1.5f}, {-0.2f, 0.75f, -0.3f}));
    // The sizes are integers and must be converted before dividing: 192 / 144 would otherwise be 1
    // instead of 1.33.
    m_device->SetProjectionTransform(
        Perspective(0.9f, float(kGoldenWidth) / float(kGoldenHeight), 0.5f, 50.0f));
    amv::gpu::Device& native = Native();
    // As the default effect draws: faces counter-clockwise on screen are the front ones.
    native.SetRenderState(amv::gpu::RenderState::CullMode,
                          static_cast<uint32_t>(amv::gpu::CullMode::Clockwise));
    native.SetRenderState(amv::gpu::RenderState::Lighting, 1);
    native.SetRenderState(amv::gpu::RenderState::NormalizeNormals, 1);
    native.SetRenderState(amv::gpu::RenderState::Ambient, 0xff505860u);
    // The sections carry no colours: the material gives them theirs, the texture modulated.
    native.SetRenderState(amv::gpu::RenderState::DiffuseMaterialSource,
                          amv::gpu::MaterialSource::Material);
    native.SetRenderState(amv::gpu::RenderState::AmbientMaterialSource,
                          amv::gpu::MaterialSource::Material);
    native.SetTextureStageState(0, amv::gpu::StageState::ColorOp, amv::gpu::TextureOp::Modulate);
    native.SetTextureStageState(0, amv::gpu::StageState::ColorArg1, amv::gpu::TextureArg::Texture);
    native.SetTextureStageState(0, amv::gpu::StageState::ColorArg2, amv::gpu::TextureArg::Current);
    amv::gpu::Light sun;
    sun.type = amv::gpu::LightType::Directional;
    sun.diffuse = {0.9f, 0.85f, 0.75f, 1.0f};
    sun.direction = {0.5f, -0.8f, -0.35f};
    native.SetLight(0, sun);
    native.LightEnable(0, true);
    native.SetSamplerState(0, amv::gpu::SamplerState::MinFilter, amv::gpu::TextureFilter::Linear);
    native.SetSamplerState(0, amv::gpu::SamplerState::MagFilter, amv::gpu::TextureFilter::Linear);

    Matrix44 rockPlace;
    // About 5.3 units from the eye, against some 4.3 for the animal's place, so the rock stands
    // behind it.
    rockPlace.Translation(0.2f, 0.0f, -2.4f);
    Draw(rock, rockPlace, nullptr);

    // The animal turns its head aside and lifts its tail: the body follows its skeleton.
    const asset::Object* skeletonObject = animal.container->GetFile().FindFirst("skeleton");
    ASSERT_NE(skeletonObject, nullptr);
    auto skeleton = std::make_shared<amv::anim::Skeleton>();
    ASSERT_TRUE(amv::anim::ReadSkeleton(*skeletonObject, *skeleton));
    amv::anim::Pose pose(skeleton);
    // Replaces the bone's local rotation and keeps the rest of its transform. The axis must have
    // unit length, as the quaternion is built from it directly: -0.5 about y gives (0, -0.247, 0,
    // 0.969). The first bone of that name is turned; a missing one fails the test but lets it run
    // on, so the picture is still compared.
    const auto turn = [&](const char* bone, float x, float y, float z, float angle) {
        for (size_t b = 0; b < skeleton->bones.size(); ++b) {
            if (skeleton->bones[b].name == bone) {
                amv::anim::QsTransform local = pose.Local(b);
                const float s = std::sin(angle * 0.5f);
                local.rotation = {x * s, y * s, z * s, std::cos(angle * 0.5f)};
                pose.SetLocal(b, local);
                return;
            }
        }
        ADD_FAILURE() << "no bone " << bone;
    };
    turn("Neck1", 0.0f, 1.0f, 0.0f, -0.5f);
    turn("Tail1", 1.0f, 0.0f, 0.0f, -0.6f);
    Matrix44 animalPlace;
    animalPlace.Translation(0.6f, 0.0f, 0.0f);
    Draw(animal, animalPlace, &pose);
    EXPECT_GE(m_drawn, 2u);
    ASSERT_TRUE(m_device->EndScene());
    ASSERT_TRUE(m_device->Present(nullptr, nullptr));
    amv_test::ExpectNearGolden(Native().GetPresentedFrame(), kGoldenWidth, kGoldenHeight,
                               std::string(AMV_TEST_FIXTURES) + "/models_rock_animal.png");
}

} // namespace
