#pragma once
// What the CAD tab tells at the end of a drawing run: the text of a run cut
// off half-way and the count of a list's drawings not transformed.
#include <string>
#include <vector>

// "Przerwano transformację", that the drawing is only partly transformed,
// with the number of entities changed when the route told it (not
// negative), and that the same transformation run again finishes it.
std::string CadRunCutText(int changed);
// "Nie przetransformowano plików: <failures> z <total>", then each failure
// ("name: reason") on a line of its own.
std::string CadListNotTransformedText(const std::vector<std::string>& failures, int total);
