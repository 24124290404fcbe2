// The six models' meshes, built from their records in content/. Each
// returns a new Mesh the caller owns (arrays filled, no texture), or null
// when memory ran out.
#ifndef MODULE_RENDER_MODELS_H
#define MODULE_RENDER_MODELS_H

struct Mesh;

Mesh* BuildPursuerModel();
Mesh* BuildPlayerModel();
Mesh* BuildTreasureModel();
Mesh* BuildShoreModelA();
Mesh* BuildShoreModelB();
Mesh* BuildBackdropModel();

#endif
