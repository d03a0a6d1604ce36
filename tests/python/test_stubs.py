"""The type stubs shipped with the package say what the compiled core has:
the same names, the same parameters (names, kinds, defaults), and every call
has a docstring of its own."""

import ast
import inspect
import os
from pathlib import Path

import pytest

import ombrive
from ombrive import _core

STUB = Path(_core.__file__).with_name("_core.pyi")


def split_top_level(text):
    parts, depth, current = [], 0, ""
    for c in text:
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        if c == "," and depth == 0:
            parts.append(current.strip())
            current = ""
        else:
            current += c
    if current.strip():
        parts.append(current.strip())
    return parts


def signature_line(obj):
    return (obj.__doc__ or "").split("\n")[0]


def real_parameters(obj):
    """(name, keyword_only, default) of each parameter after self, from the
    signature line pybind11 writes at the head of the docstring; None for a
    default-less parameter, "argN" names kept as they are."""
    line = signature_line(obj)
    inner = line[line.index("(") + 1 : line.rindex(")")]
    params, keyword_only = [], False
    for part in split_top_level(inner):
        if part == "*":
            keyword_only = True
            continue
        name = part.split(":")[0].strip()
        default = part.split("=", 1)[1].strip() if "=" in part else None
        params.append((name, keyword_only, default and ast.literal_eval(default)))
    if params and params[0][0] == "self":
        params = params[1:]
    return params


def stub_parameters(node):
    args = node.args
    positional = args.posonlyargs + args.args
    defaults = [None] * (len(positional) - len(args.defaults)) + [
        ast.literal_eval(d) for d in args.defaults
    ]
    params = [(a.arg, False, d) for a, d in zip(positional, defaults)]
    params += [
        (a.arg, True, None if d is None else ast.literal_eval(d))
        for a, d in zip(args.kwonlyargs, args.kw_defaults)
    ]
    if params and params[0][0] == "self":
        params = params[1:]
    return params


def stub_tree():
    return ast.parse(STUB.read_text(encoding="utf-8"))


def is_property(node):
    return any(
        (isinstance(d, ast.Name) and d.id == "property")
        or (isinstance(d, ast.Attribute) and d.attr == "setter")
        for d in node.decorator_list
    )


def stub_functions(body):
    return {n.name: n for n in body if isinstance(n, ast.FunctionDef) and not is_property(n)}


def model_stub():
    return next(n for n in stub_tree().body if isinstance(n, ast.ClassDef) and n.name == "Model")


def is_pybind_call(obj):
    return callable(obj) and signature_line(obj).startswith(getattr(obj, "__name__", "?") + "(")


def real_model_calls():
    calls = {}
    for name, attr in vars(_core.Model).items():
        obj = getattr(_core.Model, name)
        if isinstance(attr, property) or not is_pybind_call(obj) or obj.__name__ != name:
            continue
        calls[name] = obj
    return calls


def real_module_calls():
    return {n: getattr(_core, n) for n in dir(_core) if is_pybind_call(getattr(_core, n))}


def same_parameters(real, stub):
    """Equal, except that a name pybind11 made up (arg0, ...) stands for any."""
    if len(real) != len(stub):
        return False
    for (rn, rk, rd), (sn, sk, sd) in zip(real, stub):
        if (rk, rd) != (sk, sd) or (rn != sn and not rn.startswith("arg")):
            return False
    return True


def test_the_stubs_are_shipped_beside_the_module():
    assert STUB.is_file()
    assert STUB.with_name("py.typed").is_file()


@pytest.mark.parametrize(
    "real, stub",
    [
        (real_module_calls, lambda: stub_functions(stub_tree().body)),
        (real_model_calls, lambda: stub_functions(model_stub().body)),
    ],
    ids=["module", "Model"],
)
def test_every_call_has_its_stub_with_the_same_parameters(real, stub):
    calls, stubs = real(), stub()
    assert calls, "no calls found: the signature lines changed form"
    assert sorted(calls) == sorted(stubs)
    for name, obj in calls.items():
        assert same_parameters(real_parameters(obj), stub_parameters(stubs[name])), (
            name,
            signature_line(obj),
            ast.unparse(stubs[name].args),
        )


def test_the_stub_has_every_property_and_constant():
    properties = {n for n, a in vars(_core.Model).items() if isinstance(a, property)}
    stubbed = {
        n.name
        for n in model_stub().body
        if isinstance(n, ast.FunctionDef)
        and any(isinstance(d, ast.Name) and d.id == "property" for d in n.decorator_list)
    }
    assert properties == stubbed
    writable = {n for n in properties if vars(_core.Model)[n].fset is not None}
    setters = {
        n.name
        for n in model_stub().body
        if isinstance(n, ast.FunctionDef)
        and any(isinstance(d, ast.Attribute) and d.attr == "setter" for d in n.decorator_list)
    }
    assert writable == setters
    constants = {
        n.target.id for n in stub_tree().body if isinstance(n, ast.AnnAssign)
    }
    assert constants == {n for n in dir(_core) if n.isupper()}


# Pickling's two calls are pybind11's own, written without a docstring.
GENERATED = {"__getstate__", "__setstate__"}


def test_every_call_has_a_docstring():
    undocumented = []
    for name, obj in list(real_module_calls().items()) + list(real_model_calls().items()):
        text = (obj.__doc__ or "").split("\n", 1)
        if name not in GENERATED and (len(text) < 2 or not text[1].strip()):
            undocumented.append(name)
    for name, attr in vars(_core.Model).items():
        if isinstance(attr, property) and not (attr.__doc__ or "").strip():
            undocumented.append(name)
    assert undocumented == []
