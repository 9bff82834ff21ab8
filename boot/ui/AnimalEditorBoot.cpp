#include "boot/ui/AnimalEditorBoot.h"

AnimalEditorScreen::Services AnimalEditorBoot::MakeServices(IEditorThumbnails* thumbnails) {
    AnimalEditorScreen::Services services;
    services.families = &families;
    services.session = &session;
    services.snapshots = &snapshots;
    services.random = &random;
    services.voice = &voice;
    services.thumbnails = thumbnails;
    services.saved = &saved;
    services.exported = &exported;
    services.ids = &ids;
    return services;
}
