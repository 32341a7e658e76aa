// Checks the page protocol (src/runtime/protocol.ts, written by hand)
// against the controllers the backend binds (the fixture its binding test
// keeps, internal/app/testdata/bindings.txt): every bound controller must be
// in the protocol with exactly the bound methods, each taking the bound
// number of arguments. Controllers the backend does not bind yet may stay in
// the protocol. Exits 1 on a difference.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";

export const bindingsPath = join(import.meta.dirname, "../../internal/app/testdata/bindings.txt");
export const protocolPath = join(import.meta.dirname, "../src/runtime/protocol.ts");

// Controller name -> method name -> number of arguments, from the rows
// "<controller> <method> <arguments> <result>".
export function boundMethods(text) {
  const controllers = new Map();
  for (const line of text.split("\n")) {
    const row = line.trim();
    if (row === "" || row.startsWith("#")) continue;
    const [controller, method, arity] = row.split(/\s+/);
    if (!controllers.has(controller)) controllers.set(controller, new Map());
    controllers.get(controller).set(method, Number(arity));
  }
  return controllers;
}

// The same map from the `Controllers` interface of the protocol's source.
export function protocolMethods(source) {
  const file = ts.createSourceFile("protocol.ts", source, ts.ScriptTarget.Latest, true);
  const declaration = file.statements.find((s) => ts.isInterfaceDeclaration(s) && s.name.text === "Controllers");
  if (!declaration) throw new Error("the protocol declares no Controllers interface");
  const controllers = new Map();
  for (const member of declaration.members) {
    if (!ts.isPropertySignature(member) || !member.type || !ts.isTypeLiteralNode(member.type)) continue;
    const methods = new Map();
    for (const entry of member.type.members) {
      const signature = ts.isMethodSignature(entry) ? entry : functionTypeOf(entry);
      if (signature) methods.set(entry.name.getText(file), signature.parameters.length);
    }
    controllers.set(member.name.getText(file), methods);
  }
  return controllers;
}

function functionTypeOf(entry) {
  return ts.isPropertySignature(entry) && entry.type && ts.isFunctionTypeNode(entry.type) ? entry.type : null;
}

const plural = (n) => `${n} argument${n === 1 ? "" : "s"}`;

export function checkProtocol(bindingsText, protocolSource) {
  const bound = boundMethods(bindingsText);
  const typed = protocolMethods(protocolSource);
  const problems = [];
  for (const [controller, methods] of bound) {
    const declared = typed.get(controller);
    if (!declared) {
      problems.push(`${controller} is bound but missing from the protocol`);
      continue;
    }
    for (const [method, arity] of methods) {
      if (!declared.has(method)) {
        problems.push(`${controller}.${method} is bound (${plural(arity)}) but missing from the protocol`);
      } else if (declared.get(method) !== arity) {
        problems.push(
          `${controller}.${method} takes ${plural(declared.get(method))} in the protocol but is bound with ${plural(arity)}`,
        );
      }
    }
    for (const method of declared.keys()) {
      if (!methods.has(method)) problems.push(`${controller}.${method} is in the protocol but not bound`);
    }
  }
  return problems;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const problems = checkProtocol(readFileSync(bindingsPath, "utf8"), readFileSync(protocolPath, "utf8"));
  for (const p of problems) console.error(`protocol check: ${p}`);
  process.exit(problems.length ? 1 : 0);
}
