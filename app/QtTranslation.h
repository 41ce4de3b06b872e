// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Qt's own Japanese translation (qtbase_ja, from the system's Qt translations
// folder), so that the dialogs Qt makes (the save dialog, its overwrite
// question, standard buttons) speak the program's language; Japanese is
// made the default locale too (file type names and dates in the save dialog).

// Installs it into the application; false when the system has none.
bool InstallQtTranslation();
