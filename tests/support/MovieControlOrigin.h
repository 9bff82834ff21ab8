#pragma once

#include "platform/flash/DisplayTree.h"
#include "platform/flash/MovieView.h"

#include <string>

// Where a control ("delete", "panel.ok") stands on a movie's stage: its own offset and every
// parent's added. False when the control or a parent is missing or hidden, as a player could not
// reach it then.
inline bool MovieControlOrigin(const amv::flash::MovieView& view, const std::string& path, float& x,
                               float& y) {
    x = 0.0f;
    y = 0.0f;
    for (size_t dot = 0;; ++dot) {
        dot = path.find('.', dot);
        const amv::flash::ViewNode* node = view.FindNode(path.substr(0, dot));
        if (node == nullptr || !node->visible) {
            return false;
        }
        x += node->x;
        y += node->y;
        if (dot == std::string::npos) {
            return true;
        }
    }
}
