// Small helpers shared by the in-process tests: string-table texts, pictures read back from a
// context, and a displayed text.
#ifndef RANVISTA_TEST_HELPERS_H
#define RANVISTA_TEST_HELPERS_H

#include <windows.h>

#include <string>

#include "support/picture.h"

// String `id` of the program's string table, as its code-page-932 bytes.
std::string LoadString932(UINT id);

// The text of an error box: the message, and the detail number when not 0.
std::string ErrorText(UINT id, long code);


// Makes `text` the displayed text, as a new text arrives. Failures name the calling line; a
// fatal one stops the caller too.
void LoadTextAt(const char *callerFile, int callerLine, const char *text);
#define LoadText(...) ASSERT_NO_FATAL_FAILURE(LoadTextAt(__FILE__, __LINE__, __VA_ARGS__))

#endif
