#pragma once

#include "properties/rules/IPropertyMapOperator.h"

#include <cstdint>

class IKRPropertyContainer;
class IRandomGenerator;
class KRMessageManager;

// The operator that drops objects from a tool well (type 12006). It lives with the message
// bus, which it listens on; the property system knows it through this interface only.
class IObjectDispenser : public IPropertyMapOperator {
public:
    ~IObjectDispenser() override = default;

    int32_t TypeCode() const override { return KRPropertyType::ObjectDispenser; }
    // The description map the dispenser was built from (what is saved for it).
    virtual IKRPropertyContainer* GetDescription() const = 0;
};

// What a dispenser is built with besides its description. None of it is owned.
struct ObjectDispenserArguments {
    KRMessageManager* messageManager = nullptr;
    IRandomGenerator* random = nullptr;
    // The drop engine's two creator arguments, passed through unread.
    void* firstCreatorArgument = nullptr;
    void* secondCreatorArgument = nullptr;
};

// The maker of dispensers, supplied by the code that owns the class.
class IObjectDispenserFactory {
public:
    virtual ~IObjectDispenserFactory() = default;

    // A new dispenser (count 0) over the description, or null when none can be made.
    virtual IObjectDispenser* CreateObjectDispenser(IKRPropertyContainer& description,
                                                    const ObjectDispenserArguments& arguments) = 0;
};
