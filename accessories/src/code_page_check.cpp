/*
 * Finds the characters of outgoing texts that the code page cannot carry and turns them into a
 * warning. RefuseUnsendable shows that warning, and its true result tells the caller to hold back
 * the send.
 */
#include "code_page_check.h"

#include "kvo/prompter.h"
#include "kvo/text_codec.h"

#include <algorithm>

namespace kvo::acsry {

std::vector<std::string> UnsendableCharacters(std::initializer_list<std::string_view> texts)
{
    std::vector<std::string> all;
    // A linear search drops duplicates across all the texts, keeping the order of first
    // appearance.
    for (std::string_view text : texts)
        for (std::string& character : kvo::charactersOutsideCodePage(text))
            if (std::find(all.begin(), all.end(), character) == all.end())
                all.push_back(std::move(character));
    return all;
}

std::string UnsendableText(const std::vector<std::string>& characters)
{
    std::string list;
    for (const std::string& character : characters) {
        if (!list.empty())
            list += ' ';
        list += character;
    }
    return "These characters cannot be sent: " + list +
           "\nThe other side would receive \"?\" in their place. Change the text and send it again.";
}

bool RefuseUnsendable(std::initializer_list<std::string_view> texts)
{
    // Returns false with nothing shown when every character can be sent.
    const std::vector<std::string> characters = UnsendableCharacters(texts);
    if (characters.empty())
        return false;
    kvo::prompter().messageBox(0, UnsendableText(characters), "kavuno", kvo::MB_OK | kvo::MB_ICONWARNING);
    return true;
}

} // namespace kvo::acsry
