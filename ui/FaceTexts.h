#pragma once

#include <vector>

#include "ui/panel/VpBase.h"

/** The eleven faceplate texts, in drawing order. Text 11 carries the placeholder "@VER@", which
    the editor replaces with the installed version before handing the list to the Face. */
std::vector<Vp::TextItem> makeFaceTexts();
