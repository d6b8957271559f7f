// What each command does to the print state, and what its event tells the
// renderer and the responder. One function per kind of command; the command
// table names the function of each row.
#pragma once

#include "virtualprinter/interpreter/CommandTable.h"

namespace morvane::vp {

// All effects share this signature so that a table row can hold any of them. The interpreter calls
// one when its command is complete, with offset, length and name already in the event and its kind
// set to ModeChange. Check the parameters inside the effect: the framing merely counts bytes.
void NoEffect(const Command&, PrintState&, CommandEvent&);
void Initialize(const Command&, PrintState&, CommandEvent&);
void LineFeed(const Command&, PrintState&, CommandEvent&);
void HorizontalTab(const Command&, PrintState&, CommandEvent&);
void LineStart(const Command&, PrintState&, CommandEvent&);
// From here on many effects change the state alone and leave the event as ModeChange.
void Justify(const Command&, PrintState&, CommandEvent&);
void PrintMode(const Command&, PrintState&, CommandEvent&);
void SelectFont(const Command&, PrintState&, CommandEvent&);
void Emphasis(const Command&, PrintState&, CommandEvent&);
void DoubleStrike(const Command&, PrintState&, CommandEvent&);
void Underline(const Command&, PrintState&, CommandEvent&);
void Italic(const Command&, PrintState&, CommandEvent&);
void CharacterSize(const Command&, PrintState&, CommandEvent&);
void CharacterSpacing(const Command&, PrintState&, CommandEvent&);
void CodePage(const Command&, PrintState&, CommandEvent&);
void InternationalSet(const Command&, PrintState&, CommandEvent&);
void UpsideDown(const Command&, PrintState&, CommandEvent&);
void Rotate(const Command&, PrintState&, CommandEvent&);
void Reverse(const Command&, PrintState&, CommandEvent&);
void UserCharacterSet(const Command&, PrintState&, CommandEvent&);
// This and the next one work on the glyphs of the font selected at the time, so the order of font
// and glyph commands matters.
void CancelUserCharacter(const Command&, PrintState&, CommandEvent&);
void DefineUserCharacters(const Command&, PrintState&, CommandEvent&);
void FeedLines(const Command&, PrintState&, CommandEvent&);
void FeedDots(const Command&, PrintState&, CommandEvent&);
void LineSpacing(const Command&, PrintState&, CommandEvent&);
void LeftMargin(const Command&, PrintState&, CommandEvent&);
void PrintAreaWidth(const Command&, PrintState&, CommandEvent&);
// Serves both the absolute and the relative move, told apart by the second header byte; several
// functions here share rows in this way.
void Position(const Command&, PrintState&, CommandEvent&);
void TabStops(const Command&, PrintState&, CommandEvent&);
void DrawerKick(const Command&, PrintState&, CommandEvent&);
void Buzzer(const Command&, PrintState&, CommandEvent&);
void Cut(const Command&, PrintState&, CommandEvent&);
void BarcodeSetup(const Command&, PrintState&, CommandEvent&);
void Barcode(const Command&, PrintState&, CommandEvent&);
// Settings, data and printing arrive as separate commands. They meet in the state's setup for that
// kind of symbol.
void Symbol(const Command&, PrintState&, CommandEvent&);
void BitImage(const Command&, PrintState&, CommandEvent&);
// Leaves its picture in state.image, as RasterImage and PrintDownloaded do. The sink must use it
// during the event, since the next picture overwrites it.
void RasterImage(const Command&, PrintState&, CommandEvent&);
// Stores into state.storedRaster and prints from it in two separate commands.
void Graphics(const Command&, PrintState&, CommandEvent&);
// An invalid definition clears the downloaded image, and PrintDownloaded then has nothing to
// print.
void DefineDownloaded(const Command&, PrintState&, CommandEvent&);
void PrintDownloaded(const Command&, PrintState&, CommandEvent&);
void PrintNvImage(const Command&, PrintState&, CommandEvent&);
void DefineNvImages(const Command&, PrintState&, CommandEvent&);
void CharacterEncoding(const Command&, PrintState&, CommandEvent&);
void KanjiMode(const Command&, PrintState&, CommandEvent&);
void KanjiCode(const Command&, PrintState&, CommandEvent&);
void KanjiPrintMode(const Command&, PrintState&, CommandEvent&);
void Setup(const Command&, PrintState&, CommandEvent&);
void ProcessId(const Command&, PrintState&, CommandEvent&);
void InfoQuery(const Command&, PrintState&, CommandEvent&);
void PaperStatus(const Command&, PrintState&, CommandEvent&);
void RealtimeStatus(const Command&, PrintState&, CommandEvent&);
void RealtimeRequest(const Command&, PrintState&, CommandEvent&);
void PageModeEnter(const Command&, PrintState&, CommandEvent&);
void StandardMode(const Command&, PrintState&, CommandEvent&);
// Works in either mode, as PageDirection does, so the area can be set before page mode begins.
void PageArea(const Command&, PrintState&, CommandEvent&);
void PageDirection(const Command&, PrintState&, CommandEvent&);
void VerticalPosition(const Command&, PrintState&, CommandEvent&);
// Leaves page mode in its FF form but not in its ESC form.
void PagePrint(const Command&, PrintState&, CommandEvent&);
void PageCancel(const Command&, PrintState&, CommandEvent&);
// A counted command of a family whose function this printer does not know.
void SkippedFunction(const Command&, PrintState&, CommandEvent&);

}  // namespace morvane::vp
