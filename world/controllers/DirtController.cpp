/*
 * Controls how dirty one entity is by turning messages into calls on a dirt cleaner. The factory
 * checks the owner's two dirt textures, gets a cleaner and an intersector and reads the random
 * spread. The controller then publishes the cleaner as a property of its owner and listens for
 * level changes, paint requests and the setting's activation, when it draws a starting level.
 */
#include "world/controllers/DirtController.h"

#include "core/math/Matrix44.h"
#include "core/refs/KRUResource.h"
#include "core/strings/StringToken.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/IResourceRequester.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/xml/IErrorSink.h"
#include "world/Entity.h"
#include "world/RandomSource.h"
#include "world/WorldKeys.h"
#include "world/controllers/OwnerReads.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

struct DirtKeys {
    StringToken cleaner{"DirtCleaner"};
    StringToken newlyAdded{"AnimalNewlyAddedToExhibit"};
    StringToken base{"Base"};
    StringToken upper{"ExponentUpperLimit"};
    StringToken add{"Add"};
    StringToken direction{"Direction"};
    StringToken multiplier{"DirectionMultiplier"};
    StringToken radius{"Radius"};
    StringToken amount{"FloatValue"};
};

// The tokens are built once, on the first call, and shared by all dirt controllers.
const DirtKeys& DirtKeyTable() {
    static const DirtKeys keys;
    return keys;
}

// A dirt texture's name: the owner holds a resource name, or the texture itself (the key's
// declared type), whose resource the dirt map asks for again by its name.
UnicodeStringToken DirtTextureName(const IKRPropertyContainer& owner, const StringToken& key) {
    const UnicodeStringToken named = owner_reads::WideName(owner, key);
    if (!named.IsEmpty()) {
        return named;
    }
    const KRPropertyValueRef* holder = owner.Get(key);
    const auto* texture =
        dynamic_cast<const TexturePropertyValue*>(holder != nullptr ? holder->GetValue() : nullptr);
    // A missing value, another value type or a texture that is not a resource each end in a null
    // here, and so in an empty name.
    const auto* resource = texture != nullptr
                               ? dynamic_cast<const KRUResource*>(texture->Get<KRURefCounted>())
                               : nullptr;
    return resource != nullptr ? resource->GetName() : UnicodeStringToken();
}

uint8_t ClampPercent(int32_t value) {
    return static_cast<uint8_t>(std::clamp(value, 0, 100));
}

} // namespace

DirtController::DirtController(KRMessageManager* messages, uint32_t context,
                               const EntityHandle& owner, KRIntrusivePointer<IDirtCleaner> cleaner,
                               std::unique_ptr<IMeshIntersector> intersector, RandomSource* random,
                               const DirtSpread& spread)
    : KRController(messages, context), m_owner(owner), m_cleaner(std::move(cleaner)),
      m_intersector(std::move(intersector)), m_random(random), m_spread(spread) {
    // With the owner already gone, the controller neither subscribes nor publishes its cleaner.
    Entity* entity = m_owner.Get();
    if (messages != nullptr && entity != nullptr) {
        const auto target = static_cast<int32_t>(entity->GetGUID());
        // These four are subscribed under the owner's GUID, as they concern one entity; the two
        // below are subscribed without a target.
        for (const int32_t type : {MsgType::SetEntityDirtLevel, MsgType::AddToEntityDirtLevel,
                                   MsgType::SubtractFromEntityDirtLevel, MsgType::AddDirtAtPoint}) {
            messages->SubscribeTarget(target, type, Listener());
        }
        messages->Subscribe(MsgType::InitializeCleaningChallengeDirtLevel, Listener());
        messages->Subscribe(MsgType::SettingActivated, Listener());
    }
    if (entity != nullptr && m_cleaner != nullptr) {
        // The property has to be set before the message goes out, because the message makes the
        // view read it.
        entity->Set(DirtKeyTable().cleaner,
                    KRPropertyValueRef::Make(new (std::nothrow) DirtCleanerValue(m_cleaner.Get())));
        if (messages != nullptr) {
            // The view binds the animal's dirt texture from the new property.
            ObjectPointerMessage changed(MsgType::EntityViewPropertiesChanged, entity);
            messages->Send(&changed);
        }
    }
}

int32_t DirtController::InitialLevel(const DirtSpread& spread, float draw, float currentFraction) {
    // Clamped before truncating: a huge power must not wrap to a clean animal.
    const float drawn = std::pow(spread.base, draw) + spread.add;
    // NaN, as from a negative base with a fractional exponent, would pass through the clamp
    // unchanged, and converting it to an integer is undefined, so it counts as 0.
    const int32_t n = std::isnan(drawn) ? 0 : static_cast<int32_t>(std::clamp(drawn, 0.0f, 100.0f));
    // Subtracting the negated percentage adds the present dirt to the draw. With base 2, draw 5
    // and add 3, n is 35; a current fraction of 0.25 gives 35 - (-25) = 60.
    const int32_t level = n - static_cast<int32_t>(currentFraction * -100.0f);
    return std::clamp(level, 0, 100);
}

void DirtController::HandleMessage(KRMessage* message) {
    // SettleInitialDirt and PaintAt use the cleaner without a check of their own and depend on
    // this one.
    if (message == nullptr || m_cleaner == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::SettingActivated) {
        SettleInitialDirt();
    } else if (type == MsgType::InitializeCleaningChallengeDirtLevel) {
        m_cleaner->SetLevel(100, false);
    } else if (type == MsgType::AddDirtAtPoint) {
        const auto* map = dynamic_cast<const KRPropertyMapMessage*>(message);
        if (map != nullptr && map->GetPayload() != nullptr) {
            PaintAt(*map->GetPayload());
        }
    } else if (const auto* amount = dynamic_cast<const IntMessage*>(message)) {
        // The map takes percent: anything outside 0 to 100 would wrap its byte.
        const uint8_t value = ClampPercent(amount->GetValue());
        if (type == MsgType::SetEntityDirtLevel) {
            m_cleaner->SetLevel(value, false);
        } else if (type == MsgType::AddToEntityDirtLevel) {
            m_cleaner->AddLevel(value);
        } else if (type == MsgType::SubtractFromEntityDirtLevel) {
            m_cleaner->SubtractLevel(value);
        }
    }
}

void DirtController::SettleInitialDirt() {
    const Entity* owner = m_owner.Get();
    // An animal flagged as newly added keeps the level it has; a missing flag counts as false.
    if (owner == nullptr || owner_reads::Bool(*owner, DirtKeyTable().newlyAdded, false)) {
        return;
    }
    // Without a random source the draw is 0, and since any base to the power 0 is 1, the drawn
    // part is 1 plus the spread's add value.
    const float draw =
        m_random != nullptr ? m_random->RandomFloat(0.0f, m_spread.exponentUpperLimit) : 0.0f;
    // The result already lies in 0 to 100, so the narrowing to a byte below loses nothing.
    const int32_t level = InitialLevel(m_spread, draw, m_cleaner->GetFraction());
    m_cleaner->SetLevel(static_cast<uint8_t>(level), false);
}

// Casts a ray built from the message's transform and direction at the owner's mesh and paints at
// the texture coordinates it hits. A miss, or having no intersector, leaves the dirt as it was.
void DirtController::PaintAt(const IKRPropertyContainer& payload) {
    if (m_intersector == nullptr) {
        return;
    }
    const DirtKeys& keys = DirtKeyTable();
    const Matrix44* transform = payload.GetValueOrDefault<Matrix44>(kWorldKeyTransform, nullptr);
    // The direction pointer may refer to this local, so it must live until the ray has been cast.
    const Vector3 zero;
    const Vector3* direction = payload.GetValueOrDefault<Vector3>(keys.direction, &zero);
    const float multiplier = owner_reads::Float(payload, keys.multiplier, 1.0f);
    float radius = 0.0f;
    float amount = 0.0f;
    // Without a radius or an amount there is nothing to paint.
    if (!KRPropertyMap::GetFloat(payload, keys.radius, radius) ||
        !KRPropertyMap::GetFloat(payload, keys.amount, amount)) {
        return;
    }
    Vector3 origin;
    if (transform != nullptr) {
        // The translation sits in the fourth row of the matrix. Without a transform the origin
        // keeps its default value.
        origin = Vector3(transform->At(3, 0), transform->At(3, 1), transform->At(3, 2));
    }
    float u = 0.0f;
    float v = 0.0f;
    Vector3 point;
    Vector3 normal;
    // The ray starts one direction vector away from the origin, and the multiplier scales only its
    // reach: origin (0, 2, 0), direction (0, -1, 0) and multiplier 3 start it at (0, 1, 0) with
    // the vector (0, -3, 0). Only u and v are used from the result.
    if (m_intersector->Intersect(origin + *direction, *direction * multiplier, u, v, point,
                                 normal)) {
        m_cleaner->PaintAtPoint(u, v, radius, amount);
    }
}

// Each key missing from the file leaves that field at its default, and a null file leaves all
// three.
DirtSpread DirtControllerFactory::ReadSpread(const IKRPropertyContainer* file) {
    DirtSpread spread;
    if (file != nullptr) {
        const DirtKeys& keys = DirtKeyTable();
        spread.base = owner_reads::Float(*file, keys.base, spread.base);
        spread.add = owner_reads::Float(*file, keys.add, spread.add);
        spread.exponentUpperLimit =
            owner_reads::Float(*file, keys.upper, spread.exponentUpperLimit);
    }
    return spread;
}

KRController* DirtControllerFactory::Create(KRMessageManager* messages, const EntityHandle& owner,
                                            IKRPropertyContainer& /*description*/) {
    Entity* entity = owner.Get();
    if (entity == nullptr) {
        return nullptr;
    }
    const UnicodeStringToken fully = DirtTextureName(*entity, kWorldKeyFullyDirtyTexture);
    const UnicodeStringToken completely = DirtTextureName(*entity, kWorldKeyCompletelyDirtyTexture);
    // Both names are needed by the maker, so this is settled before a file is requested or a
    // cleaner made.
    if (fully.IsEmpty() || completely.IsEmpty()) {
        if (m_effects.errors != nullptr) {
            m_effects.errors->Report(
                "Dirt controller: the entity lacks FullyDirtyTexture or CompletelyDirtyTexture");
        }
        return nullptr;
    }
    IMeshIntersectionService* meshes = m_effects.meshes != nullptr ? m_effects.meshes : &m_noMeshes;
    IDirtCleanerMaker* maker = m_effects.dirt != nullptr ? m_effects.dirt : &m_noDirt;
    KRIntrusivePointer<IKRPropertyContainer> file;
    if (m_effects.files != nullptr) {
        // The load is synchronous because ReadSpread needs the contents within this same call. A
        // null result is fine and gives the default spread.
        file = m_effects.files->RequestPropertyMap(UnicodeStringToken(DirtController::kSpreadFile),
                                                   kResourceLoadSynchronous);
    }
    KRIntrusivePointer<IDirtCleaner> cleaner = maker->Make(messages, owner, fully, completely);
    // A controller is of no use without a cleaner, so none is made when the maker returns null.
    if (cleaner == nullptr) {
        return nullptr;
    }
    // The cleaner reference moves into the controller, and a failed allocation returns null to the
    // caller like the other failures.
    return new (std::nothrow)
        DirtController(messages, m_services.context, owner, std::move(cleaner),
                       meshes->Create(owner), m_services.random, ReadSpread(file.Get()));
}
