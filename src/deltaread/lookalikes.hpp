// Latin characters the recogniser takes for one another. A small or blurred "0" and "o" are one
// shape, and so are "I" and "l", or "c" and "C": the model reads "(5o%)", "2OO4", "2.o" and
// "CONDITiONS", "LlCENSE". The word around such a character shows what it is: in a number it is
// a digit, in a word of capitals a capital.
#pragma once

#include "deltaread/ctc.hpp"
#include "deltaread/dictionary.hpp"

namespace deltaread::lookalikes {

// Rewrites, where the dictionary has the character meant:
// - "o" and "O" in a number: a run of digits, "o", "O", "." and "," holding at least one digit,
//   with no letter just before or after it, become "0";
// - lower-case letters shaped like their capitals (c i l o s u v w x z; "l" becoming "I") in a
//   word of capitals: a run of four or more letters that starts with a capital and has at most
//   a third of its letters in lower case; a final "s" is kept ("URLs").
// The confidence is left as it is.
void settle(ctc::DecodedSequence& seq, const dictionary::RecDictionary& dictionary,
            const std::optional<std::string>& unknown_token);

}  // namespace deltaread::lookalikes
