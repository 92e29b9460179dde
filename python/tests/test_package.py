"""What a user reads: help(velmora) starts from a scan, every public function and method says
what it does, and the type stub shipped with the package names everything the package exports."""

import ast
import inspect
import os
import pydoc
import textwrap

import numpy as np

import velmora


def public_methods(cls):
    return {n for n, _ in inspect.getmembers(cls) if not n.startswith("_")}


def public_routines(cls):
    """The package's own public methods (data attributes are described in the class docstring;
    what Rows inherits is numpy's)."""
    return {n for n in public_methods(cls)
            if (inspect.isroutine(inspect.getattr_static(cls, n))
                or isinstance(inspect.getattr_static(cls, n), staticmethod))
            and inspect.getattr_static(cls, n) is not inspect.getattr_static(np.ndarray, n, None)}


def test_help_shows_the_scan_example_and_it_tracks():
    text = pydoc.render_doc(velmora, renderer=pydoc.plaintext)
    assert "proc.scan(" in text and "replace=True" in text
    doc = velmora.__doc__
    example = doc[doc.index("    import velmora"):doc.index("velmora.to_frame(run)")]
    namespace = {}
    exec(textwrap.dedent(example), namespace)
    assert len(namespace["run"].history(1)) >= 3


def test_every_public_function_and_method_has_a_docstring():
    missing = []
    for name in velmora.__all__:
        thing = getattr(velmora, name)
        if callable(thing) and not isinstance(thing, type(velmora.DataRev)):
            if not (thing.__doc__ or "").strip():
                missing.append(name)
            if isinstance(thing, type):
                missing += ["%s.%s" % (name, m) for m in public_routines(thing)
                            if not (inspect.getattr_static(thing, m).__doc__ or "").strip()]
    assert not missing


def stub_classes(path):
    """{class: the names its body declares} of a stub file."""
    tree = ast.parse(open(path).read())
    return {node.name: {n.name if isinstance(n, ast.FunctionDef) else n.target.id
                        for n in node.body if isinstance(n, (ast.FunctionDef, ast.AnnAssign))}
            for node in tree.body if isinstance(node, ast.ClassDef)}


def test_the_stub_names_what_the_package_exports():
    stub = os.path.join(os.path.dirname(velmora.__file__), "__init__.pyi")
    tree = ast.parse(open(stub).read())
    names, classes = set(), {}
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            names.add(node.name)
        if isinstance(node, ast.ClassDef):
            classes[node.name] = {n.name if isinstance(n, ast.FunctionDef) else n.target.id
                                  for n in node.body if isinstance(n, (ast.FunctionDef,
                                                                       ast.AnnAssign))}
        if isinstance(node, ast.AnnAssign):
            names.add(node.target.id)
    assert set(velmora.__all__) - names == set()
    # Processor's stub derives from the compiled module's, which declares its properties.
    compiled = stub_classes(os.path.join(os.path.dirname(stub), "_velmora.pyi"))
    classes["Processor"] |= compiled["Processor"]
    for cls in ("Processor", "Run", "ScanResult"):
        assert public_methods(getattr(velmora, cls)) - classes[cls] == set(), cls
    assert os.path.exists(os.path.join(os.path.dirname(stub), "py.typed"))
