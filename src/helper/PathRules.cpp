/*
 * Pure string checks on request paths. Nothing touches the file system, so ".." is resolved
 * against the text and symbolic links are not followed.
 */
#include "PathRules.h"

#include <vector>

namespace tess {

bool PathRules::isAbsolute(std::string_view path)
{
    return !path.empty() && path.front() == '/' && path.find('\0') == std::string_view::npos;
}

std::optional<std::string> PathRules::standardize(std::string_view path)
{
    if (!isAbsolute(path)) {
        return std::nullopt;
    }
    std::vector<std::string_view> components;
    std::size_t start = 0;
    // The <= lets a trailing slash yield a final empty component, which is then skipped. For
    // "/a/./b/../c//" the kept components are a and c, giving "/a/c".
    while (start <= path.size()) {
        auto slash = path.find('/', start);
        auto end = slash == std::string_view::npos ? path.size() : slash;
        auto component = path.substr(start, end - start);
        // A ".." at the root is dropped, so "/../x" becomes "/x".
        if (component == "..") {
            if (!components.empty()) {
                components.pop_back();
            }
        } else if (!component.empty() && component != ".") {
            components.push_back(component);
        }
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    if (components.empty()) {
        return std::string("/");
    }
    std::string out;
    for (auto component : components) {
        out.append("/").append(component);
    }
    return out;
}

// Works on any path, absolute or not, with the same split as standardize().
bool PathRules::hasDotComponent(std::string_view path, bool currentToo)
{
    std::size_t start = 0;
    while (start <= path.size()) {
        auto slash = path.find('/', start);
        auto end = slash == std::string_view::npos ? path.size() : slash;
        auto component = path.substr(start, end - start);
        if (component == ".." || (currentToo && component == ".")) {
            return true;
        }
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    return false;
}

std::string PathRules::parent(std::string_view path)
{
    // Trailing slashes are stripped first, so "/a/b/" gives "/a". A path with no slash, or with
    // one only at the front, gives "/".
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0) {
        return "/";
    }
    return std::string(path.substr(0, slash));
}

}  // namespace tess
