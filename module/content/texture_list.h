// The one list of the textures in "textures.bar": constant, identifier, name and size of each.
#ifndef MODULE_CONTENT_TEXTURE_LIST_H
#define MODULE_CONTENT_TEXTURE_LIST_H

// X(constant, identifier, name, width, height) for each texture, in the
// order they are packed. The module loads them by constant, the texture
// painter paints one image a line at the size given, and the build packs
// the identifiers it reads from these lines, one entry to a line.
#define TEXTURE_LIST(X) \
    X(TEX_WATER, 5001, "water", 256, 256) \
    X(TEX_PURSUER, 5002, "pursuer", 256, 256) \
    X(TEX_PLAYER, 5003, "player", 256, 256) \
    X(TEX_TREASURE, 5004, "treasure", 128, 128) \
    X(TEX_SHORE_B, 5005, "shore B", 256, 256) \
    X(TEX_SHORE_A, 5006, "shore A", 256, 256)

// Texture resource identifiers in "textures.bar".
enum TextureId {
#define TEXTURE_LIST_ID(constant, id, name, width, height) constant = id,
    TEXTURE_LIST(TEXTURE_LIST_ID)
#undef TEXTURE_LIST_ID
};

#endif
