#pragma once
// Short messages and mail travel in the code page of the system's texts. A text with characters
// that the code page cannot carry would arrive with '?' in their place, so it is not sent: the
// user is told which characters they are and keeps the text to change it.
// Owner: the user-interface thread.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kvo::acsry {

// The characters of the texts (UTF-8) that cannot be sent, each once, in order.
std::vector<std::string> UnsendableCharacters(std::initializer_list<std::string_view> texts);
// What the user is told about them.
std::string UnsendableText(const std::vector<std::string>& characters);
// True (and the user told, through the prompter) when some character of the texts cannot be sent.
bool RefuseUnsendable(std::initializer_list<std::string_view> texts);

} // namespace kvo::acsry
