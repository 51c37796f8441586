// The token kinds of the query language, their texts, keyword lookup and operator
// precedences, and source positions.
//
// The numeric values are fixed (they are 0..121 and peers may store them); the classes are
// ranges between the marker values, which the scanner never produces.
#pragma once

#include <cstdint>
#include <string_view>

namespace rivezara::rorozeze {

enum class Token : int32_t {
  // Special tokens.
  kILLEGAL = 0,
  kEOF = 1,
  kWS = 2,
  kCOMMENT = 3,

  kliteralBeg = 4,
  kIDENT = 5,
  kBOUNDPARAM = 6,
  kNUMBER = 7,
  kINTEGER = 8,
  kDURATIONVAL = 9,
  kSTRING = 10,
  kBADSTRING = 11,
  kBADESCAPE = 12,
  kTRUE = 13,
  kFALSE = 14,
  kREGEX = 15,
  kBADREGEX = 16,
  kliteralEnd = 17,

  koperatorBeg = 18,
  kADD = 19,
  kSUB = 20,
  kMUL = 21,
  kDIV = 22,
  kMOD = 23,
  kBITWISE_AND = 24,
  kBITWISE_OR = 25,
  kBITWISE_XOR = 26,
  kAND = 27,
  kOR = 28,
  kEQ = 29,
  kNEQ = 30,
  kEQREGEX = 31,
  kNEQREGEX = 32,
  kLT = 33,
  kLTE = 34,
  kGT = 35,
  kGTE = 36,
  koperatorEnd = 37,

  kLPAREN = 38,
  kRPAREN = 39,
  kCOMMA = 40,
  kCOLON = 41,
  kDOUBLECOLON = 42,
  kSEMICOLON = 43,
  kDOT = 44,

  kkeywordBeg = 45,
  kALL = 46,
  kALTER = 47,
  kANALYZE = 48,
  kANY = 49,
  kAS = 50,
  kASC = 51,
  kBEGIN = 52,
  kBY = 53,
  kCARDINALITY = 54,
  kCREATE = 55,
  kCONTINUOUS = 56,
  kDATABASE = 57,
  kDATABASES = 58,
  kDEFAULT = 59,
  kDELETE = 60,
  kDESC = 61,
  kDESTINATIONS = 62,
  kDIAGNOSTICS = 63,
  kDISTINCT = 64,
  kDROP = 65,
  kDURATION = 66,
  kEND = 67,
  kEVERY = 68,
  kEXACT = 69,
  kEXPLAIN = 70,
  kFIELD = 71,
  kFOR = 72,
  kFROM = 73,
  kGRANT = 74,
  kGRANTS = 75,
  kGROUP = 76,
  kGROUPS = 77,
  kIN = 78,
  kINF = 79,
  kINSERT = 80,
  kINTO = 81,
  kKEY = 82,
  kKEYS = 83,
  kKILL = 84,
  kLIMIT = 85,
  kMEASUREMENT = 86,
  kMEASUREMENTS = 87,
  kNAME = 88,
  kOFFSET = 89,
  kON = 90,
  kORDER = 91,
  kPASSWORD = 92,
  kPOLICY = 93,
  kPOLICIES = 94,
  kPRIVILEGES = 95,
  kQUERIES = 96,
  kQUERY = 97,
  kREAD = 98,
  kREPLICATION = 99,
  kRESAMPLE = 100,
  kRETENTION = 101,
  kREVOKE = 102,
  kSELECT = 103,
  kSERIES = 104,
  kSET = 105,
  kSHOW = 106,
  kSHARD = 107,
  kSHARDS = 108,
  kSLIMIT = 109,
  kSOFFSET = 110,
  kSTATS = 111,
  kSUBSCRIPTION = 112,
  kSUBSCRIPTIONS = 113,
  kTAG = 114,
  kTO = 115,
  kUSER = 116,
  kUSERS = 117,
  kVALUES = 118,
  kWHERE = 119,
  kWITH = 120,
  kWRITE = 121,
  kkeywordEnd = 122,
};

// The token's text: "+" for ADD, "SELECT" for SELECT, "IDENT" for IDENT; empty for
// COMMENT, BOUNDPARAM, INTEGER, BADREGEX, the markers and any value outside 0..121.
std::string_view String(Token t);

// Binding strength of a binary operator, higher binds tighter: OR 1, AND 2, comparisons 3,
// + - | ^ 4, * / % & 5; 0 for every other token.
int Precedence(Token t);

// True for the binary operators ADD..GTE.
inline bool IsOperator(Token t) { return t > Token::koperatorBeg && t < Token::koperatorEnd; }

inline bool IsRegexOp(Token t) { return t == Token::kEQREGEX || t == Token::kNEQREGEX; }

// The keyword token of an identifier text in any case ("select", "Or", "TRUE"), else IDENT.
Token Lookup(std::string_view ident);

// A position in query text, zero-based; Char counts characters (code points), and CR,
// CRLF and LF each end one line.
struct Pos {
  int Line = 0;
  int Char = 0;
  friend bool operator==(const Pos&, const Pos&) = default;
};

}  // namespace rivezara::rorozeze
