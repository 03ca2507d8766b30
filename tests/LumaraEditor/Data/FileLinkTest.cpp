/*
 * Checks that a link built from a file and a name is kept as one key string: the name, a "<", then
 * the file, with forward slashes turned into backslashes. Both parts are read back as views into
 * that key, so a copied or moved link has to view its own key and not the one it came from. A
 * default link has an empty key without the "<", while a null file aborts construction.
 */
#include <string>
#include <utility>

#include "LumaraEditor/Data/FileLink.h"
#include "TestSupport.h"

using namespace LumaraEngine;

namespace {

// Whether `part` views bytes inside `whole`.
bool viewsInto(std::string_view part, const std::string& whole) {
    // The end is compared with <=, so an empty part may sit right behind the last byte: in the key
    // "<" the file is the empty range at offset 1, which equals the size.
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

}

TEST(FileLink, KeyJoinsNameAndFileWithBackslashes) {
    struct Case {
        std::string_view file, name, key, expectedName, expectedFile;
    } cases[]{
        {"models/chair.glb", "Seat", "Seat<models\\chair.glb", "Seat", "models\\chair.glb"},
        {"a/b.glb", "c/d", "c\\d<a\\b.glb", "c\\d", "a\\b.glb"},
        {"", "", "<", "", ""},
        /* The split goes by the name's length, so a "<" in the name survives */
        {"scene.glb", "a<b", "a<b<scene.glb", "a<b", "scene.glb"},
        {"x<y.glb", "", "<x<y.glb", "", "x<y.glb"},
    };
    for(const Case& c: cases) {
        SCOPED_TRACE(c.key);
        // An empty literal gives a view with a non-null pointer, so the case with an empty file
        // constructs normally and gets the key "<".
        const FileLink link{c.file, c.name};
        EXPECT_EQ(link.key(), c.key);
        EXPECT_EQ(link.name(), c.expectedName);
        EXPECT_EQ(link.file(), c.expectedFile);
        EXPECT_TRUE(viewsInto(link.name(), link.key()));
        EXPECT_TRUE(viewsInto(link.file(), link.key()));
    }
}

TEST(FileLink, DefaultIsEmpty) {
    const FileLink link;
    EXPECT_TRUE(link.empty());
    EXPECT_EQ(link.key(), "");
    EXPECT_EQ(link.name(), "");
    EXPECT_EQ(link.file(), "");
}

TEST(FileLink, CopiesAndMovesViewTheirOwnKey) {
    FileLink copy, moved, assigned;
    {
        FileLink original{"models/tree.glb", "Trunk"};
        copy = original;
        FileLink copyConstructed{original};
        moved = std::move(copyConstructed);
        FileLink another{"other.glb", "Leaf"};
        assigned = std::move(another);
    }
    // The sources are destroyed by now, so a view still pointing into their keys would dangle.
    for(const FileLink* link: {&copy, &moved}) {
        EXPECT_EQ(link->key(), "Trunk<models\\tree.glb");
        EXPECT_EQ(link->name(), "Trunk");
        EXPECT_EQ(link->file(), "models\\tree.glb");
        EXPECT_TRUE(viewsInto(link->name(), link->key()));
        EXPECT_TRUE(viewsInto(link->file(), link->key()));
    }
    EXPECT_EQ(assigned.name(), "Leaf");
    EXPECT_EQ(assigned.file(), "other.glb");

    /* Short keys live inside the string object itself, so a copy must not view the source */
    FileLink shortLink{"f", "n"};
    const FileLink shortCopy{shortLink};
    // Overwriting the source makes a shared view visible: the copy would then read "m" and "g".
    shortLink = FileLink{"g", "m"};
    EXPECT_EQ(shortCopy.name(), "n");
    EXPECT_EQ(shortCopy.file(), "f");
    EXPECT_TRUE(viewsInto(shortCopy.file(), shortCopy.key()));
}

TEST(FileLinkDeathTest, NullFileAborts) {
    // A default string_view has a null data pointer, which sets it apart from the empty file
    // accepted above.
    LUMARA_EXPECT_ABORT(FileLink(std::string_view{}, "name"),
        "FileLink::FileLink(): file parameter cannot be null string");
}
