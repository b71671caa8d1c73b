// CSV import over any file: it never fails on a readable file and keeps
// line breaks out of the cells; a grid of plain cells (the header written
// as it stands, so without ";") exports to a file that imports to the same
// cells. One column is left out: its empty rows export as empty lines,
// which the import skips.
#include "fuzz/FuzzScratch.h"

#include "foundation/gui/NvGrid.h"

#include <cstdint>
#include <string>

namespace {

bool PlainCells(const TNvGridModel& g)
{
    for (int r = 0; r < g.RowCount(); ++r)
        for (int c = 0; c < g.ColCount(); ++c)
            for (unsigned char ch : g.Cell(c, r))
                if (ch < 0x20 || ch >= 0x7F || ch == '"' || ch == '|' || (r == 0 && ch == ';'))
                    return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t mode = data[0];
    const std::string csv = fuzz::Path("in.csv");
    const std::string out = fuzz::Path("out.csv");
    fuzz::Spit(csv, std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    fuzz::Remove(out);

    SkipCsvHeaderLine = (mode & 4) != 0;
    TNvGridModel grid;
    grid.RowIndexDisplay = (mode & 8) != 0;
    if (mode & 16) {
        grid.SetColCount(3);
        grid.SetRowCount(4);
        grid.SetCell(1, 1, "kept");
    }
    fuzz::Check(grid.ReadCSV2(csv, (mode & 1) != 0, (mode & 2) != 0) == 0, "a readable file was refused");
    fuzz::Check(grid.RowCount() >= 1 && grid.ColCount() >= 1, "counts below 1");
    for (int r = 0; r < grid.RowCount(); ++r)
        for (int c = 0; c < grid.ColCount(); ++c)
            fuzz::Check(grid.Cell(c, r).find_first_of("\r\n") == std::string::npos, "a line break in a cell");

    if (SkipCsvHeaderLine || grid.RowIndexDisplay || grid.ColCount() < 2 || !PlainCells(grid))
        return 0;
    fuzz::Check(grid.WriteCSV(out, true, true) == 0, "the export failed");
    TNvGridModel back;
    fuzz::Check(back.ReadCSV(out) == 0, "the export could not be imported");
    // Rows past the last filled one are not exported as such.
    for (int r = 0; r < grid.RowCount(); ++r)
        for (int c = 0; c < grid.ColCount(); ++c)
            fuzz::Check(back.Cell(c, r) == grid.Cell(c, r) || (grid.Cell(c, r) == "_" && back.Cell(c, r).empty()),
                        "the exported grid imports to other cells");
    return 0;
}
