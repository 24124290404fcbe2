// Builders of the six constant models. Each returns a new Mesh the caller
// owns (arrays filled, no texture), or null when memory ran out.
#ifndef MODULE_CONTENT_MODELS_H
#define MODULE_CONTENT_MODELS_H

struct Mesh;

Mesh* BuildPursuerModel();
Mesh* BuildPlayerModel();
Mesh* BuildTreasureModel();
Mesh* BuildShoreModelA();
Mesh* BuildShoreModelB();
Mesh* BuildBackdropModel();

#endif
