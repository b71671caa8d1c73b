#pragma once
// The form side of the translator: applies a language file's
// "Translations" entries to the live forms by component path.
class TLanguage;

// Makes TLanguage::Translate() reach the open forms.
void InstallFormTranslator();

// Applies every path of lang.Properties() to the forms now open. A value
// for an integer property that is not an integer raises EConvertError,
// which ends the pass at that entry.
void ApplyTranslationsToForms(TLanguage& lang);
