// The plotting canvas's header, which uses the toolkit's keyword macros that this project
// turns off; they are lent to it for the length of the include.
#pragma once

#ifndef signals
#define EDIT_ORVEL_LENT_KEYWORDS
#define signals Q_SIGNALS
#define slots Q_SLOTS
#define emit Q_EMIT
#define foreach Q_FOREACH
#endif

#include <qcustomplot.h>

#ifdef EDIT_ORVEL_LENT_KEYWORDS
#undef signals
#undef slots
#undef emit
#undef foreach
#undef EDIT_ORVEL_LENT_KEYWORDS
#endif
