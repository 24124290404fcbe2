// The legacy GL emulation's set-up for a context the page made with the
// html5 API (emscripten runs it only for SDL, GLUT and EGL contexts).
mergeInto(LibraryManager.library, {
  hs_gl_emulation_init__deps: ['$GLImmediate', '$GLEmulation'],
  hs_gl_emulation_init: function() {
    // What a context made through Browser.createContext would have set.
    Module.useWebGL = true;
    Module.ctx = GLctx;
    GLImmediate.init();
  },
});
