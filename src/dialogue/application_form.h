// The application form and its answer file.
#pragma once

#include "dialogue/screen_files.h"
#include "services/text.h"

namespace grivelholm::dialogue {

void RunApplicationForm(Dialogue& d, const services::Text& screenFile);

}  // namespace grivelholm::dialogue
