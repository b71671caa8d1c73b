#pragma once
// The process-wide number format. The decimal separator follows the
// user's locale until the engine sets it to a point, after which it stays.
char DecimalSeparator();
void SetDecimalSeparator(char separator);
// Takes the separator from the user's locale (LC_NUMERIC of the environment).
void InitFormatSettingsFromLocale();
