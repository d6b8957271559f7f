// The words `decode` prints for each command: what its parameters mean, read
// from the command and the state it left. The command table names the
// function of each row.
#pragma once

#include <string>

#include "virtualprinter/interpreter/CommandTable.h"

namespace morvane::vp {

// Functions that put one decoded command into words, each declared with the same three const
// inputs and a string result, so they are interchangeable behind one function pointer type. A
// function reads the command, the event reported for it and the printer settings, and can change
// none of them through these references. PrintState holds current settings without a history, so
// the words have to be made before the next command alters it, or they would describe a later
// setting.
std::string NoEffectWords(const Command&, const CommandEvent&, const PrintState&);
std::string InitializeWords(const Command&, const CommandEvent&, const PrintState&);
std::string PageWords(const Command&, const CommandEvent&, const PrintState&);
std::string NoWords(const Command&, const CommandEvent&, const PrintState&);
std::string TabWords(const Command&, const CommandEvent&, const PrintState&);
std::string LineStartWords(const Command&, const CommandEvent&, const PrintState&);
std::string JustifyWords(const Command&, const CommandEvent&, const PrintState&);
std::string PrintModeWords(const Command&, const CommandEvent&, const PrintState&);
std::string FontWords(const Command&, const CommandEvent&, const PrintState&);
std::string OnOffWords(const Command&, const CommandEvent&, const PrintState&);
std::string ItalicWords(const Command&, const CommandEvent&, const PrintState&);
std::string UnderlineWords(const Command&, const CommandEvent&, const PrintState&);
// The multipliers in the state start at 1, so 1 by 1 is plain size and 0 is not the neutral value.
std::string CharacterSizeWords(const Command&, const CommandEvent&, const PrintState&);
std::string SpacingWords(const Command&, const CommandEvent&, const PrintState&);
std::string CodePageWords(const Command&, const CommandEvent&, const PrintState&);
std::string InternationalSetWords(const Command&, const CommandEvent&, const PrintState&);
std::string RotateWords(const Command&, const CommandEvent&, const PrintState&);
std::string UserCharacterSetWords(const Command&, const CommandEvent&, const PrintState&);
std::string CancelUserCharacterWords(const Command&, const CommandEvent&, const PrintState&);
std::string DefineUserCharactersWords(const Command&, const CommandEvent&, const PrintState&);
std::string LinesWords(const Command&, const CommandEvent&, const PrintState&);
std::string DotsWords(const Command&, const CommandEvent&, const PrintState&);
std::string LineSpacingWords(const Command&, const CommandEvent&, const PrintState&);
std::string MarginWords(const Command&, const CommandEvent&, const PrintState&);
// The event's value needs its relative flag beside it: 24 is a place 24 dots from the left margin,
// or a move of 24 dots from where printing stands.
std::string PositionWords(const Command&, const CommandEvent&, const PrintState&);
// An empty tabStops does not by itself mean the default stops; defaultTabs tells the two cases
// apart.
std::string TabStopsWords(const Command&, const CommandEvent&, const PrintState&);
std::string DrawerKickWords(const Command&, const CommandEvent&, const PrintState&);
std::string BuzzerWords(const Command&, const CommandEvent&, const PrintState&);
std::string CutWords(const Command&, const CommandEvent&, const PrintState&);
std::string BarcodeSetupWords(const Command&, const CommandEvent&, const PrintState&);
std::string BarcodeWords(const Command&, const CommandEvent&, const PrintState&);
// Settings are kept apart for each SymbolKind, so the kind has to be known before a value is read.
// In errorLevel 0 is a real level (L for QR), which is why that field starts at -1.
std::string SymbolWords(const Command&, const CommandEvent&, const PrintState&);
std::string BitImageWords(const Command&, const CommandEvent&, const PrintState&);
std::string RasterImageWords(const Command&, const CommandEvent&, const PrintState&);
std::string GraphicsWords(const Command&, const CommandEvent&, const PrintState&);
std::string DownloadedWords(const Command&, const CommandEvent&, const PrintState&);
std::string NvImageWords(const Command&, const CommandEvent&, const PrintState&);
std::string CharacterEncodingWords(const Command&, const CommandEvent&, const PrintState&);
// Two-byte characters have their own underline and double-size fields in the state, apart from
// underline, widthMultiplier and heightMultiplier.
std::string KanjiWords(const Command&, const CommandEvent&, const PrintState&);
std::string SetupWords(const Command&, const CommandEvent&, const PrintState&);
std::string ProcessIdWords(const Command&, const CommandEvent&, const PrintState&);
std::string InfoQueryWords(const Command&, const CommandEvent&, const PrintState&);
std::string PaperStatusWords(const Command&, const CommandEvent&, const PrintState&);
std::string RealtimeStatusWords(const Command&, const CommandEvent&, const PrintState&);
std::string RealtimeRequestWords(const Command&, const CommandEvent&, const PrintState&);
std::string SkippedWords(const Command&, const CommandEvent&, const PrintState&);

}  // namespace morvane::vp
