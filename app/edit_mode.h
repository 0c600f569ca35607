// The display's edit mode: a layer over the display window that shows the
// setup being edited (app/setup_editor) through the display's view, every
// star with its velocity arrow, and turns the pointer and the keys into
// edits. The wheel and the view's keys still zoom and pan: the layer maps
// the window through the view, as the display does. The run underneath (a
// paused one, or the last) is left as it is until the setup is started.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "app/setup_editor.h"
#include "formats/setup.h"
#include "platform/qt/form_widgets.h"

namespace starsim::desktop::edit_mode {

struct Hooks {
  // Starts a run from the setup edited (edit mode has ended).
  std::function<void(const formats::Setup&)> start;
  // Edit mode began or ended: the display's other keys follow.
  std::function<void()> changed;
};

// Call once, with the display: makes the layer and the edit keys (Enter,
// Esc, Delete, the arrow keys, [ and ], M), which act in edit mode only.
void Install(platform::qt::DisplayWidget* display, Hooks hooks);

bool Active();
// Shows `setup` (checked) on the layer for editing, nothing selected.
void Begin(const formats::Setup& setup);
// Hides the layer; the setup edited is dropped.
void Leave();
// Leaves edit mode and starts a run from the setup edited (Enter).
void Start();

// The editor while edit mode is on, else nullptr.
setup_editor::Editor* Editor();
// The layer (for the tests: events go to it), nullptr before Install.
QWidget* Layer();
// The line the layer's corner shows: edit mode, its keys, the star chosen.
std::string OverlayText();

}  // namespace starsim::desktop::edit_mode
