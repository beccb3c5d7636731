// The program writes its own texts in its source language, Russian, and each
// passes through Tr on its way to a face: where a catalogue of the user's
// language is set, Tr gives the text's translation from it; where none is set
// or it has no translation, the text as written.
//
// A text is marked where it is written: Tr("...") where it is used at once,
// TrMark("...") in a table whose entries pass through Tr when they are shown.
// A text with values in it is one whole pattern with numbered places ("{0}"),
// filled by Format (text/format.h), so that a translation may move them.
#pragma once

namespace tarvil {

// Gives a text's translation, or null where the catalogue has none.
using Catalogue = const char* (*)(const char* source);

// A counted word has the source's three forms: for one thing, for a few
// (2-4) and for many, as Russian counts (1, 21: one; 2-4, 22-24: a few; 5-20,
// 11-14: many). A language picks among them by its own rule.
enum class CountForm : unsigned char { kOne, kFew, kMany };
using CountRule = CountForm (*)(unsigned long long n);

// Sets the catalogue every later Tr reads, and the rule of its language's
// counted words; null for none (the source's texts and rule). Set once at the
// start, before a text is made.
void SetCatalogue(Catalogue catalogue, CountRule rule = nullptr);

// The form of a word counting n things in the user's language.
CountForm CountFormOf(unsigned long long n);

// The text in the user's language.
const char* Tr(const char* source);

// Marks a text of a table for the catalogue; it is translated where shown.
constexpr const char* TrMark(const char* source) {
  return source;
}

}  // namespace tarvil
