// Everything the forms' look is made of, for the files that take it whole:
// fonts, placement, Qt texts, the program's home page and icon, and readable
// colours. Each has a header of its own.
#pragma once

#include "Contrast.h"
#include "Fonts.h"
#include "Identity.h"
#include "Placement.h"
#include "QtText.h"
